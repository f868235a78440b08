#!/usr/bin/env bash
# Runs a command beside a PostgreSQL server of its own: a new cluster in a
# temporary directory, listening on a Unix socket there and on a free
# loopback port, stopped and removed when the command ends, whether it
# passed, failed or was interrupted.
#
#   scripts/with_postgres.sh COMMAND [ARG...]
#
# The command sees:
#   TESQ_TEST_PG_URI       postgresql://tesq:PASSWORD@127.0.0.1:PORT/tesq (a superuser)
#   TESQ_TEST_PG_BAD_URI   the same with a wrong password
#   TESQ_TEST_PG_SOCKET    the socket directory; TESQ_TEST_PG_PORT the port
#   TESQ_TEST_PG_CTL       a command that runs pg_ctl on the cluster (append
#                          start, stop -m immediate, restart, ...)
#   TESQ_TEST_PG_PIDFILE   the server's postmaster.pid (its first line is the PID)
# Run as root, the server runs as the "postgres" user, as PostgreSQL requires.
set -euo pipefail

[ $# -gt 0 ] || { echo "usage: with_postgres.sh COMMAND [ARG...]" >&2; exit 2; }
bindir=$(ls -d /usr/lib/postgresql/*/bin 2>/dev/null | sort -V | tail -n 1)
if [ -z "$bindir" ] || [ ! -x "$bindir/initdb" ]; then
  echo "with_postgres.sh: no PostgreSQL server is installed (Debian package postgresql)" >&2
  exit 1
fi

dir=$(mktemp -d "${TMPDIR:-/tmp}/tesq-pg.XXXXXX")
as_owner=()
if [ "$(id -u)" = 0 ]; then
  chown postgres: "$dir"
  as_owner=(runuser -u postgres --)
fi
password="tesq-$RANDOM$RANDOM"
port=$(/usr/bin/python3 -c 'import socket; s = socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])')

stop_server() {
  if [ -f "$dir/data/postmaster.pid" ]; then
    "${as_owner[@]}" "$bindir/pg_ctl" -D "$dir/data" -m immediate -w stop >/dev/null 2>&1 || true
    # A server stopped with SIGSTOP by a test cannot obey pg_ctl: kill it.
    pid=$(head -n 1 "$dir/data/postmaster.pid" 2>/dev/null || true)
    if [ -n "$pid" ] && kill -0 "$pid" 2>/dev/null; then kill -CONT "$pid" 2>/dev/null || true; kill -KILL "$pid" 2>/dev/null || true; fi
  fi
  rm -rf "$dir"
}
trap stop_server EXIT
trap 'exit 130' INT TERM

printf '%s\n' "$password" > "$dir/pwfile"
[ "$(id -u)" = 0 ] && chown postgres: "$dir/pwfile"
"${as_owner[@]}" "$bindir/initdb" -D "$dir/data" -U tesq --pwfile="$dir/pwfile" -E UTF8 --locale=C \
  --auth-local=scram-sha-256 --auth-host=scram-sha-256 >"$dir/initdb.log" 2>&1 ||
  { cat "$dir/initdb.log" >&2; exit 1; }
rm -f "$dir/pwfile"
options="-c listen_addresses=127.0.0.1 -c port=$port -c unix_socket_directories=$dir -c fsync=off -c max_connections=200"
"${as_owner[@]}" "$bindir/pg_ctl" -D "$dir/data" -l "$dir/server.log" -o "$options" -w -t 60 start >/dev/null ||
  { cat "$dir/server.log" >&2; exit 1; }
PGPASSWORD="$password" "$bindir/psql" -q -h 127.0.0.1 -p "$port" -U tesq -d postgres -c 'CREATE DATABASE tesq' >/dev/null

export TESQ_TEST_PG_URI="postgresql://tesq:$password@127.0.0.1:$port/tesq"
export TESQ_TEST_PG_BAD_URI="postgresql://tesq:wrong-$password@127.0.0.1:$port/tesq"
export TESQ_TEST_PG_SOCKET="$dir" TESQ_TEST_PG_PORT="$port"
export TESQ_TEST_PG_PIDFILE="$dir/data/postmaster.pid"
TESQ_TEST_PG_CTL="${as_owner[*]} $bindir/pg_ctl -D $dir/data -l $dir/server.log -w -t 60"
export TESQ_TEST_PG_CTL TESQ_TEST_PG_OPTIONS="$options"
echo "with_postgres.sh: PostgreSQL $("$bindir/postgres" --version | awk '{print $3}') on 127.0.0.1:$port and $dir" >&2
set +e
"$@"
status=$?
set -e
exit $status
