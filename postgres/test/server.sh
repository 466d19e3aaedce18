# Sourced by the SQL tests and the bench: a throwaway server.
#
#   server_start BINDIR DATA   initdb into DATA (emptied first), start, export PGHOST/PGPORT/PGUSER
#   server_stop                stop it; call it from an EXIT trap
#
# The server refuses root, so as root it runs as nobody. Its socket is in a
# private scratch folder (SERVER_WORK, mode 700: its user and root alone),
# and it listens on no TCP port. A DATA that its user cannot reach (a build
# folder under a private home) moves into the scratch folder.

server_bindir="" server_data="" SERVER_WORK=""

server_as_user() {
  if [ "$(id -u)" -eq 0 ]; then
    (cd "$SERVER_WORK" && setpriv --reuid nobody --regid nogroup --clear-groups -- "$@")
  else
    (cd "$SERVER_WORK" && "$@")
  fi
}

server_start() {
  server_bindir=$1
  server_data=$2
  local user
  user=$(id -un)
  SERVER_WORK=$(mktemp -d)
  rm -rf "$server_data"
  mkdir -p "$server_data"
  if [ "$(id -u)" -eq 0 ]; then
    user=nobody
    chown nobody:nogroup "$SERVER_WORK" "$server_data"
  fi
  chmod 700 "$SERVER_WORK"
  if ! server_as_user test -w "$server_data"; then
    server_data=$SERVER_WORK/data
    mkdir -p "$server_data"
    [ "$user" = nobody ] && chown nobody:nogroup "$server_data"
  fi
  server_as_user "$server_bindir/initdb" -D "$server_data" -U "$user" --auth=trust --no-sync \
    -E UTF8 --locale=C >/dev/null
  cat >> "$server_data/postgresql.conf" <<CONF
listen_addresses = ''
unix_socket_directories = '$SERVER_WORK'
port = 5432
fsync = off
max_worker_processes = 8
max_parallel_workers = 8
CONF
  server_as_user "$server_bindir/pg_ctl" -D "$server_data" -l "$SERVER_WORK/server.log" -w start >/dev/null
  export PGHOST=$SERVER_WORK PGPORT=5432 PGUSER=$user
}

# With a failing status, the end of the server's log.
server_stop() {
  local status=${1:-0}
  [ -n "$SERVER_WORK" ] || return 0
  if [ -f "$server_data/postmaster.pid" ]; then
    server_as_user "$server_bindir/pg_ctl" -D "$server_data" -m fast -w stop >/dev/null || true
  fi
  if [ "$status" -ne 0 ] && [ -f "$SERVER_WORK/server.log" ]; then
    echo "--- server log"
    tail -n 50 "$SERVER_WORK/server.log"
  fi
  rm -rf "$SERVER_WORK"
  SERVER_WORK=""
}
