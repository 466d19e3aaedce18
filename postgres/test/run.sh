#!/usr/bin/env bash
# The extension's SQL tests (sql/*.sql against expected/*.out, with
# pg_regress) on a real server that this script starts and always stops:
#
#   bash postgres/test/run.sh BUILD PG_CONFIG
#
# BUILD is the CMake build folder. The extension is installed into the
# server's folders with the install-postgres target (root may write there).
# The server refuses root, so as root it runs as nobody; its data folder is
# in BUILD/postgres, its socket in a private scratch folder, and it listens
# on no TCP port. Exit 77 (skipped) where no server can run here.
set -euo pipefail
build=$1
pg_config=${2:-pg_config}
here=$(cd "$(dirname "$0")" && pwd)

skip() { echo "skipped: $*"; exit 77; }
bindir=$("$pg_config" --bindir)
regress=$(dirname "$("$pg_config" --pgxs)")/../test/regress/pg_regress
for tool in initdb pg_ctl postgres psql; do
  [ -x "$bindir/$tool" ] || skip "no $tool in $bindir (Debian: postgresql-15)"
done
[ -x "$regress" ] || skip "no pg_regress (Debian: postgresql-server-dev-15)"

pkglibdir=$("$pg_config" --pkglibdir)
if [ -w "$pkglibdir" ]; then
  cmake --build "$build" --target install-postgres >/dev/null
elif ! cmp -s "$build/postgres/tarvex.so" "$pkglibdir/tarvex.so"; then
  skip "cannot install into $pkglibdir: run as root, or install with cmake --build BUILD --target install-postgres"
fi

work=$(mktemp -d)
data=$build/postgres/test-data
if [ "$(id -u)" -eq 0 ]; then
  user=nobody
  as_user() { (cd "$work" && setpriv --reuid nobody --regid nogroup --clear-groups -- "$@"); }
  chown nobody:nogroup "$work"
else
  user=$(id -un)
  as_user() { (cd "$work" && "$@"); }
fi
chmod 700 "$work"  # the socket: the server's user and root alone

server=""
cleanup() {
  local status=$?
  if [ -n "$server" ]; then as_user "$bindir/pg_ctl" -D "$data" -m fast -w stop >/dev/null || true; fi
  if [ $status -ne 0 ] && [ -f "$work/server.log" ]; then
    echo "--- server log"; tail -n 50 "$work/server.log"
  fi
  rm -rf "$work"
}
trap cleanup EXIT

rm -rf "$data"
mkdir -p "$data"
[ "$user" = nobody ] && chown nobody:nogroup "$data"
if ! as_user test -w "$data"; then
  # a build folder that the server's user cannot reach
  data=$work/data
  mkdir -p "$data"
  [ "$user" = nobody ] && chown nobody:nogroup "$data"
fi
as_user "$bindir/initdb" -D "$data" -U "$user" --auth=trust --no-sync -E UTF8 --locale=C >/dev/null
cat >> "$data/postgresql.conf" <<EOF
listen_addresses = ''
unix_socket_directories = '$work'
port = 5432
fsync = off
max_worker_processes = 8
max_parallel_workers = 8
EOF
as_user "$bindir/pg_ctl" -D "$data" -l "$work/server.log" -w start >/dev/null
server=started

status=0
"$regress" --host="$work" --port=5432 --user="$user" --bindir="$bindir" \
  --inputdir="$here" --outputdir="$build/postgres/regress" --dbname=tarvex_regress \
  tarvex parallel || status=$?
if [ $status -ne 0 ] && [ -f "$build/postgres/regress/regression.diffs" ]; then
  cat "$build/postgres/regress/regression.diffs"
fi
exit $status
