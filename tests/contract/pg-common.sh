# What the server scripts share, sourced by them: the newest installed server's programs in
# $bin (empty when none is installed) and as_server, which runs a command as the server's user.
bin=$(ls -d /usr/lib/postgresql/*/bin 2>/dev/null | sort -V | tail -n 1 || true)
if [ -n "$bin" ] && [ ! -x "$bin/initdb" ]; then
    bin=
fi
# The server refuses to run as root.
as_server() {
    if [ "$(id -u)" -eq 0 ]; then runuser -u postgres -- "$@"; else "$@"; fi
}
