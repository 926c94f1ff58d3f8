#!/bin/sh
# The postinst's set_setting, run on a settings file of the test's own: the file that replaces
# the settings holds the key phrase, so no other account may read it at any moment, not even
# before its owner and mode are copied from the settings; and a value full of the settings'
# own syntax is written as one line, exactly.
set -eu
postinst=$1
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir "$work/bin"
# Stands in for chown, which runs right after the new file is written: records its mode then.
cat > "$work/bin/chown" <<'STUB'
#!/bin/sh
for last; do :; done
stat -c %a "$last" > "$SEEN"
STUB
chmod +x "$work/bin/chown"
printf '[Tallowick]\nKeyPhrase=Mariners Lantern\nSupportPhone=555-0100\n' > "$work/tallowick.ini"
chmod 0640 "$work/tallowick.ini"
sed -n '/^set_setting() {/,/^}/p' "$postinst" > "$work/functions"
[ -s "$work/functions" ] || { echo "no set_setting in $postinst"; exit 1; }
(
    umask 022
    settings=$work/tallowick.ini
    SEEN=$work/seen
    export SEEN
    PATH=$work/bin:$PATH
    . "$work/functions"
    set_setting KeyPhrase 'A [new] = phrase; \1 & "x"'
)
seen=$(cat "$work/seen")
if [ "$seen" != 600 ]; then
    echo "the settings' replacement was mode $seen before its mode was set: readable by other accounts"
    exit 1
fi
expected=$(printf '[Tallowick]\nKeyPhrase=A [new] = phrase; \\1 & "x"\nSupportPhone=555-0100')
if [ "$(cat "$work/tallowick.ini")" != "$expected" ]; then
    echo "the settings became:"
    cat "$work/tallowick.ini"
    exit 1
fi
mode=$(stat -c %a "$work/tallowick.ini")
[ "$mode" = 640 ] || { echo "the settings are mode $mode"; exit 1; }
