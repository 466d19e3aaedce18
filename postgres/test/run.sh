#!/usr/bin/env bash
# The extension's SQL tests (sql/*.sql against expected/*.out, with
# pg_regress) on a real server that this script starts and always stops:
#
#   bash postgres/test/run.sh BUILD PG_CONFIG
#
# BUILD is the CMake build folder. The extension is installed into the
# server's folders with the install-postgres target (root may write there).
# The server (server.sh) runs as nobody under root, its data folder in
# BUILD/postgres, its socket in a private scratch folder, no TCP port.
# Exit 77 (skipped) where no server can run here.
set -euo pipefail
build=$1
pg_config=${2:-pg_config}
here=$(cd "$(dirname "$0")" && pwd)

skip() { echo "skipped: $*"; exit 77; }
bindir=$("$pg_config" --bindir 2>/dev/null) || skip "$pg_config does not run"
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

# shellcheck source=postgres/test/server.sh
. "$here/server.sh"
trap 'server_stop $?' EXIT
server_start "$bindir" "$build/postgres/test-data"

status=0
"$regress" --host="$PGHOST" --port="$PGPORT" --user="$PGUSER" --bindir="$bindir" \
  --inputdir="$here" --outputdir="$build/postgres/regress" --dbname=tarvex_regress \
  tarvex parallel || status=$?
if [ $status -ne 0 ] && [ -f "$build/postgres/regress/regression.diffs" ]; then
  cat "$build/postgres/regress/regression.diffs"
fi
exit $status
