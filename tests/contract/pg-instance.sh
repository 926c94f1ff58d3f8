#!/usr/bin/env bash
# Starts or stops a private PostgreSQL server in a folder of its own, reachable only through a
# Unix socket in that folder; "start" leaves its connection string in DIR/conninfo. "restart",
# "down" and "up" restart, stop and start again a server made by "start", keeping its data.
set -euo pipefail
action=$1
dir=$2

source "$(dirname "$0")/pg-common.sh"
if [ -z "$bin" ]; then
    echo "no PostgreSQL server installed; the PostgreSQL store tests will be skipped"
    rm -rf "$dir"
    exit 0
fi

launch() {
    as_server "$bin/pg_ctl" -D "$dir/data" -l "$dir/server.log" -w -t 60 \
        -o "-k $dir -c listen_addresses= -c max_connections=50" start >/dev/null
}

case "$action" in
start)
    if [ -f "$dir/data/postmaster.pid" ]; then
        as_server "$bin/pg_ctl" -D "$dir/data" -m immediate -w stop >/dev/null 2>&1 || true
    fi
    rm -rf "$dir"
    mkdir -p "$dir"
    if [ "$(id -u)" -eq 0 ]; then chown postgres "$dir"; fi
    as_server "$bin/initdb" -D "$dir/data" --auth=trust -U tallowick -E UTF8 --locale=C.UTF-8 >"$dir/initdb.log"
    launch
    echo "host=$dir user=tallowick dbname=postgres" >"$dir/conninfo"
    ;;
restart)
    as_server "$bin/pg_ctl" -D "$dir/data" -m fast -w -t 60 restart >/dev/null
    ;;
down)
    as_server "$bin/pg_ctl" -D "$dir/data" -m fast -w -t 60 stop >/dev/null
    ;;
up)
    launch
    ;;
stop)
    if [ -f "$dir/data/postmaster.pid" ]; then
        as_server "$bin/pg_ctl" -D "$dir/data" -m fast -w -t 60 stop >/dev/null
    fi
    rm -rf "$dir"
    ;;
esac
