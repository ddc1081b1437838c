#!/usr/bin/env bash
# SPDX-License-Identifier: Apache-2.0
# A throw-away PostgreSQL cluster for tests, reachable only on a Unix socket
# in its folder (no TCP port).
#   pg_cluster.sh start DIR [PID]  creates DIR/data, serves DIR/.s.PGSQL.5432
#                                  with the superuser "ivr" (trust); stops
#                                  by itself when PID ends or after 10 minutes
#   pg_cluster.sh stop DIR         stops it (fast), a stopped cluster is fine
#   pg_cluster.sh pause DIR        stops it, keeping its data
#   pg_cluster.sh resume DIR       starts it again on its data
#   pg_cluster.sh sql DIR DB SQL   runs SQL in database DB, prints the rows
#                                  unaligned ("|" between columns)
# Exit status 77 when the server programs are not installed. As root the
# server runs as "nobody", which PostgreSQL requires.
set -euo pipefail
cmd=${1:?start, stop, pause or resume}
dir=${2:?folder}
watch=${3:-}
lifetime_s=600
bin=${PG_BIN:-$(ls -d /usr/lib/postgresql/*/bin 2>/dev/null | sort -V | tail -n 1)}
if [[ -z $bin || ! -x $bin/initdb || ! -x $bin/pg_ctl ]]; then
    echo "pg_cluster: no PostgreSQL server programs (postgresql package) in /usr/lib/postgresql/*/bin" >&2
    exit 77
fi
as_server() {
    if ((EUID == 0)); then
        runuser -u nobody -- env -i PATH=/usr/bin:/bin HOME="$dir" LC_ALL=C "$@"
    else
        env LC_ALL=C "$@"
    fi
}
pg_ctl_on() { # action, extra arguments...
    local action=$1
    shift
    (cd "$dir" && as_server "$bin/pg_ctl" -D "$dir/data" -l "$dir/server.log" -w -t 60 "$@" "$action")
}
serve() {
    pg_ctl_on start -o "-k $dir -h '' -c fsync=off -c max_connections=20 -c shared_buffers=8MB" >/dev/null
}
case $cmd in
start)
    mkdir -p "$dir"
    chmod 755 "$dir"
    ((EUID == 0)) && chown nobody "$dir"
    (cd "$dir" && as_server "$bin/initdb" -D "$dir/data" -U ivr --auth=trust -E UTF8 --no-instructions \
        >"$dir/initdb.log" 2>&1) || { cat "$dir/initdb.log" >&2; exit 1; }
    serve || { cat "$dir/server.log" >&2; exit 1; }
    # The watchdog: a test that dies leaves no server behind for long.
    if [[ -n $watch ]]; then
        setsid bash -c 'for ((i = 0; i < '"$lifetime_s"'; i++)); do kill -0 '"$watch"' 2>/dev/null || break; sleep 1; done
            exec "$0" stop "$1"' "$0" "$dir" </dev/null >/dev/null 2>&1 &
    fi
    ;;
resume) serve ;;
sql) "$bin/psql" -h "$dir" -U ivr -d "${3:?database}" -X -A -t -q -v ON_ERROR_STOP=1 -c "${4:?SQL}" ;;
pause) pg_ctl_on stop -m fast >/dev/null ;;
stop) [[ -f $dir/data/postmaster.pid ]] && pg_ctl_on stop -m immediate >/dev/null || true ;;
*)
    echo "pg_cluster: unknown command $cmd" >&2
    exit 2
    ;;
esac
