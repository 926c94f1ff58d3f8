#!/usr/bin/env bash
# Starts or stops a private PostgreSQL server in a folder of its own, reachable only through a
# Unix socket in that folder; "start" leaves its connection string in DIR/conninfo, and makes
# the members of the role tallowick_password_login log in with a password. "restart",
# "down" and "up" restart, stop and start again a server made by "start", keeping its data.
# "start-tls" also listens on 127.0.0.1 with TLS, its certificate (for the address 127.0.0.1)
# signed by a certificate authority of its own, DIR/ca.crt; DIR/other-ca.crt is another
# authority's, and DIR/tcp-conninfo names the server by its address, without an sslmode.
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

make_server() {
    if [ -f "$dir/data/postmaster.pid" ]; then
        as_server "$bin/pg_ctl" -D "$dir/data" -m immediate -w stop >/dev/null 2>&1 || true
    fi
    rm -rf "$dir"
    mkdir -p "$dir"
    if [ "$(id -u)" -eq 0 ]; then chown postgres "$dir"; fi
    as_server "$bin/initdb" -D "$dir/data" --auth=trust -U tallowick -E UTF8 --locale=C.UTF-8 >"$dir/initdb.log"
}

# A certificate authority, the server's certificate from it and another authority, as openssl makes them.
make_certificates() {
    local key="-newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes"
    openssl req -x509 $key -keyout "$dir/ca.key" -out "$dir/ca.crt" -subj "/CN=Tallowick test CA" -days 2 2>/dev/null
    openssl req -x509 $key -keyout "$dir/other-ca.key" -out "$dir/other-ca.crt" -subj "/CN=Tallowick test CA" \
        -days 2 2>/dev/null
    openssl req $key -keyout "$dir/data/server.key" -out "$dir/server.csr" -subj "/CN=127.0.0.1" 2>/dev/null
    printf 'subjectAltName=IP:127.0.0.1\n' >"$dir/server.ext"
    openssl x509 -req -in "$dir/server.csr" -CA "$dir/ca.crt" -CAkey "$dir/ca.key" -CAcreateserial \
        -out "$dir/data/server.crt" -days 2 -extfile "$dir/server.ext" 2>/dev/null
    chmod 600 "$dir/data/server.key"
    if [ "$(id -u)" -eq 0 ]; then chown postgres "$dir/data/server.key" "$dir/data/server.crt"; fi
}

case "$action" in
start)
    make_server
    # Members of the role tallowick_password_login log in with a password (SCRAM), as a keeper's
    # role does on an office's server; every other role is trusted as before. The first line
    # that matches decides.
    as_server sed -i "1i local all +tallowick_password_login scram-sha-256" "$dir/data/pg_hba.conf"
    launch
    as_server "$bin/psql" -X -q -h "$dir" -U tallowick -d postgres \
        -c "CREATE ROLE tallowick_password_login NOLOGIN" >/dev/null
    echo "host=$dir user=tallowick dbname=postgres" >"$dir/conninfo"
    ;;
start-tls)
    make_server
    make_certificates
    echo "host all all 127.0.0.1/32 trust" >>"$dir/data/pg_hba.conf"
    # A free port is not known beforehand: a few are tried.
    for port in $(shuf -i 20000-60000 -n 8); do
        if as_server "$bin/pg_ctl" -D "$dir/data" -l "$dir/server.log" -w -t 60 -o "-k $dir -p $port \
            -c listen_addresses=127.0.0.1 -c ssl=on -c max_connections=20" start >/dev/null; then
            echo "host=$dir port=$port user=tallowick dbname=postgres" >"$dir/conninfo"
            echo "host=127.0.0.1 port=$port user=tallowick dbname=postgres" >"$dir/tcp-conninfo"
            exit 0
        fi
    done
    echo "the TLS server found no free port"
    exit 1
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
