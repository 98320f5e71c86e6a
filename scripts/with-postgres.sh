#!/usr/bin/env bash
# Usage: scripts/with-postgres.sh COMMAND [ARGS...]
#
# Runs COMMAND against a throwaway PostgreSQL cluster: initdb in a temporary
# folder, a server listening only on a Unix socket in that folder, one
# database. The command gets the connection in the environment:
#   KVR_PG_HOST (the socket folder), KVR_PG_PORT, KVR_PG_DATABASE, KVR_PG_USER,
#   KVR_PG_SERVER (a script taking "stop" or "start", for tests that take the
#   server away mid-run).
# When no server can be started the command still runs, with
# KVR_PG_UNAVAILABLE holding the reason, so its tests can skip with it.
# The server is stopped and the folder removed when the command ends, however
# it ends. Exits with the command's status.
set -uo pipefail

if [ $# -eq 0 ]; then
  echo "usage: $0 COMMAND [ARGS...]" >&2
  exit 2
fi

pgbin=${KVR_PG_BIN:-/usr/lib/postgresql/15/bin}
# Only a Unix socket in our own folder listens, so any port will do; one per
# harness keeps two harnesses running at once apart in shared memory too.
port=${KVR_PG_TEST_PORT:-$((50000 + $$ % 10000))}
tmp=""
as_server=()

unavailable() {
  echo "with-postgres: $1; running without a server" >&2
  export KVR_PG_UNAVAILABLE="$1"
  shift
  unset KVR_PG_HOST KVR_PG_PORT KVR_PG_DATABASE KVR_PG_USER KVR_PG_SERVER
  "$@"
}

cleanup() {
  if [ -n "$tmp" ] && [ -d "$tmp" ]; then
    if [ -f "$tmp/data/postmaster.pid" ]; then
      "${as_server[@]}" "$pgbin/pg_ctl" -D "$tmp/data" -m immediate -w stop >/dev/null 2>&1 || true
    fi
    rm -rf "$tmp"
  fi
}
trap cleanup EXIT
trap 'exit 130' INT
trap 'exit 143' TERM

if [ ! -x "$pgbin/initdb" ] || [ ! -x "$pgbin/pg_ctl" ]; then
  unavailable "PostgreSQL server programs not found in $pgbin" "$@"
  exit $?
fi

# The server refuses to run as root: run it as the postgres system user, in
# a folder that user owns.
if [ "$(id -u)" -eq 0 ]; then
  if ! id postgres >/dev/null 2>&1; then
    unavailable "running as root and there is no postgres system user" "$@"
    exit $?
  fi
  as_server=(runuser -u postgres --)
fi

tmp=$(mktemp -d /tmp/kvr-pg.XXXXXX)
mkdir -p "$tmp/sock"
if [ ${#as_server[@]} -gt 0 ]; then
  chown -R postgres: "$tmp"
  chmod 755 "$tmp"
fi

if ! "${as_server[@]}" "$pgbin/initdb" -D "$tmp/data" --no-sync -U kvr --auth=trust -E UTF8 --locale=C.UTF-8 \
    >"$tmp/initdb.log" 2>&1; then
  reason="initdb failed: $(tail -n 1 "$tmp/initdb.log")"
  unavailable "$reason" "$@"
  exit $?
fi

cat >"$tmp/server.sh" <<SERVER
#!/usr/bin/env bash
# Stops or starts the throwaway server of with-postgres.sh.
case "\${1:-}" in
  stop) exec ${as_server[*]} "$pgbin/pg_ctl" -D "$tmp/data" -m fast -w stop ;;
  start) exec ${as_server[*]} "$pgbin/pg_ctl" -D "$tmp/data" -l "$tmp/server.log" -w \\
           -o "-k $tmp/sock -p $port -c listen_addresses=''" start ;;
  *) echo "usage: \$0 stop|start" >&2; exit 2 ;;
esac
SERVER
chmod 755 "$tmp/server.sh"
touch "$tmp/server.log"
[ ${#as_server[@]} -gt 0 ] && chown postgres: "$tmp/server.log"

if ! "$tmp/server.sh" start >"$tmp/start.log" 2>&1; then
  reason="the server did not start: $(tail -n 1 "$tmp/server.log")"
  unavailable "$reason" "$@"
  exit $?
fi
if ! "${as_server[@]}" "$pgbin/createdb" -h "$tmp/sock" -p "$port" -U kvr kvr_results >"$tmp/createdb.log" 2>&1; then
  reason="createdb failed: $(tail -n 1 "$tmp/createdb.log")"
  unavailable "$reason" "$@"
  exit $?
fi

export KVR_PG_HOST="$tmp/sock" KVR_PG_PORT="$port" KVR_PG_DATABASE=kvr_results KVR_PG_USER=kvr
export KVR_PG_SERVER="$tmp/server.sh"
unset KVR_PG_UNAVAILABLE
"$@"
