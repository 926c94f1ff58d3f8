#!/usr/bin/env bash
# Two private PostgreSQL servers in one folder, each on a Unix socket of its own: a primary that
# confirms a commit only once its synchronous standby has it, and that standby, made with
# pg_basebackup. "start" leaves the two-host connection string in DIR/conninfo; "kill-primary"
# ends every process of the primary with SIGKILL at one moment and fails when any outlives it;
# "promote" makes the standby the primary; "start-old-primary" starts the killed primary again
# as it was, a primary beside the promoted standby (what an office must never do); "stop" ends
# whatever still runs and removes the folder.
set -euo pipefail
action=$1
dir=$2

source "$(dirname "$0")/pg-common.sh"
if [ -z "$bin" ]; then
    echo "no PostgreSQL server installed"
    exit 1
fi
launch() {
    local name=$1
    as_server "$bin/pg_ctl" -D "$dir/$name" -l "$dir/$name.log" -w -t 60 \
        -o "-k $dir/$name-socket -c listen_addresses= -c max_connections=30" start >/dev/null
}
postmaster_of() {
    if [ -f "$dir/$1/postmaster.pid" ]; then head -n 1 "$dir/$1/postmaster.pid"; fi
}
# Sets state and parent from /proc/PID/stat ("PID (command) state parent ..."; the command may
# hold blanks and parentheses); fails when the process has gone.
read_stat() {
    local line
    { read -r line <"/proc/$1/stat"; } 2>/dev/null || return 1
    read -r state parent _ <<<"${line##*) }"
}
# A process and every process under it, from one pass over /proc that passes over an entry
# that vanishes while it is read. Each child of the server calls setsid, so its process group
# names only the postmaster.
tree_of() {
    local -A parent_of=()
    local stat pid state parent
    for stat in /proc/[0-9]*/stat; do
        pid=${stat#/proc/}
        pid=${pid%/stat}
        if read_stat "$pid"; then parent_of[$pid]=$parent; fi
    done
    local tree=("$1") at=0
    while [ "$at" -lt "${#tree[@]}" ]; do
        for pid in "${!parent_of[@]}"; do
            if [ "${parent_of[$pid]}" = "${tree[$at]}" ]; then tree+=("$pid"); fi
        done
        at=$((at + 1))
    done
    echo "${tree[@]}"
}
# Those of the processes that still run: nobody may reap the killed ones here, so a zombie
# counts as ended (and it still answers kill -0).
still_running() {
    local pid state parent
    for pid in "$@"; do
        if read_stat "$pid" && [ "$state" != Z ] && [ "$state" != X ]; then echo "$pid"; fi
    done
}

case "$action" in
start)
    rm -rf "$dir"
    mkdir -p "$dir/primary-socket" "$dir/standby-socket"
    if [ "$(id -u)" -eq 0 ]; then chown -R postgres "$dir"; fi
    as_server "$bin/initdb" -D "$dir/primary" --auth=trust -U tallowick -E UTF8 --locale=C.UTF-8 >"$dir/initdb.log"
    cat >>"$dir/primary/postgresql.conf" <<CONF
wal_level = replica
max_wal_senders = 4
synchronous_standby_names = 'standby'
synchronous_commit = on
CONF
    launch primary
    as_server "$bin/pg_basebackup" -d "host=$dir/primary-socket user=tallowick" -D "$dir/standby" -R -X stream \
        -c fast >"$dir/basebackup.log" 2>&1
    # The standby follows under the name the primary waits for; once promoted it runs alone,
    # so it must not wait for a standby of its own.
    cat >>"$dir/standby/postgresql.auto.conf" <<CONF
primary_conninfo = 'host=$dir/primary-socket user=tallowick application_name=standby'
synchronous_standby_names = ''
CONF
    launch standby
    echo "host=$dir/primary-socket,$dir/standby-socket user=tallowick dbname=postgres" \
        "target_session_attrs=read-write" >"$dir/conninfo"
    # Wait until the primary counts the standby as synchronous, so the first commit is covered.
    for _ in $(seq 100); do
        state=$(as_server "$bin/psql" -h "$dir/primary-socket" -U tallowick -d postgres -Atc \
            "SELECT sync_state FROM pg_stat_replication WHERE application_name = 'standby'")
        if [ "$state" = "sync" ]; then exit 0; fi
        sleep 0.1
    done
    echo "the standby never became synchronous"
    exit 1
    ;;
kill-primary)
    postmaster=$(postmaster_of primary)
    if [ -z "$postmaster" ]; then
        echo "the primary does not run"
        exit 1
    fi
    # Stopped first, the postmaster starts no backend while its processes are listed; they are
    # stopped too, so the whole server dies at one moment, as in a crash, and none of them ends
    # by itself on seeing the postmaster gone.
    kill -STOP "$postmaster"
    cluster=$(tree_of "$postmaster")
    kill -STOP $cluster 2>/dev/null || true
    kill -KILL $cluster 2>/dev/null || true
    rm -f "$dir/primary/postmaster.pid"
    for _ in $(seq 100); do
        left=$(still_running $cluster)
        if [ -z "$left" ]; then exit 0; fi
        sleep 0.1
    done
    echo "processes of the primary outlived its kill: $left"
    exit 1
    ;;
promote)
    as_server "$bin/pg_ctl" -D "$dir/standby" -w -t 60 promote >/dev/null
    ;;
start-old-primary)
    # The killed postmaster may linger as a zombie that still answers kill -0: its socket's lock
    # file would stop the new one.
    rm -f "$dir"/primary-socket/.s.PGSQL.*.lock
    launch primary
    ;;
stop)
    for name in primary standby; do
        postmaster=$(postmaster_of $name)
        if [ -n "$postmaster" ] && ! grep -q '^State:[[:space:]]*Z' "/proc/$postmaster/status" 2>/dev/null &&
            kill -0 "$postmaster" 2>/dev/null; then
            as_server "$bin/pg_ctl" -D "$dir/$name" -m fast -w -t 60 stop >/dev/null || true
        fi
    done
    rm -rf "$dir"
    ;;
esac
