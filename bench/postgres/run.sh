#!/usr/bin/env bash
# The PostgreSQL bench: tarvex.match against the same filter written in SQL,
# on one generated table, in one run on a server this script starts (as
# nobody under root, on a private socket; see postgres/test/server.sh).
# From a fresh clone, as root:
#
#   bash bench/postgres/run.sh [ROWS]
#
# ROWS defaults to 1,000,000. Prints the wall time of `SELECT count(*)` under
# each filter (the best of REPEAT runs, default 7,
# tarvex's and SQL's taken in turns) on one backend and with 4
# parallel workers, tarvex's time over SQL's, and which targets were met.
set -euo pipefail
cd "$(dirname "$0")/../.."
rows=${1:-1000000}
repeat=${REPEAT:-7}

. bench/packages.sh
install_missing cmake ninja-build g++ make postgresql-15 postgresql-server-dev-15

build=build/postgres-bench
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DTARVEX_BUILD_TESTS=OFF \
  -DTARVEX_BUILD_EXAMPLES=OFF -DTARVEX_BUILD_BENCH=OFF -DTARVEX_BUILD_TOOLS=OFF >/dev/null
cmake --build "$build" --target install-postgres >/dev/null

. postgres/test/server.sh
trap 'server_stop $?' EXIT
server_start "$(pg_config --bindir)" "$build/postgres/bench-data"
psql=(psql -X -q -v ON_ERROR_STOP=1 -d postgres)

# a in [-5, 20), b in [-10, 10) with two decimals, s 2 to 8 characters with
# blanks around and about one in ten starting "ab", as the records bench has them
"${psql[@]}" <<SQL
CREATE EXTENSION tarvex;
\o /dev/null
SELECT setseed(0.16);
\o
CREATE TABLE t AS
  SELECT g AS id, round((random() * 25 - 5)::numeric, 2)::float8 AS a,
         round((random() * 20 - 10)::numeric, 2)::float8 AS b,
         repeat(' ', (random() * 2)::int) || CASE WHEN random() < 0.1 THEN 'ab' ELSE '' END ||
           substr(md5(g::text), 1, 2 + (random() * 6)::int) || repeat(' ', (random() * 2)::int) AS s,
         'Smith' AS name
  FROM generate_series(1, $rows) g;
ALTER TABLE t SET (parallel_workers = 4);
VACUUM ANALYZE t;
SQL

F=(F1 F3)
declare -A tv=([F1]="tarvex.match('(@a * 2 + @b) > 10', o)" [F3]="tarvex.match('UPPER(TRIM(@s)) LIKE ''AB%''', o)")
declare -A sql=([F1]="(a * 2 + b) > 10" [F3]="upper(trim(s)) LIKE 'AB%'")
declare -A target=([F1]=3 [F3]=1.5)
declare -A setup=(
  [1]="SET max_parallel_workers_per_gather = 0"
  [4]="SET max_parallel_workers_per_gather = 4; SET parallel_setup_cost = 0; SET parallel_tuple_cost = 0; SET min_parallel_table_scan_size = 0")

declare -A ms count
# time_one KEY WORKERS WHERE: one timed run; the best ms into ms[KEY], the count into count[KEY]
time_one() {
  local key=$1 workers=$2 where=$3 out time
  out=$("${psql[@]}" -At <<SQL
${setup[$workers]};
\timing on
SELECT count(*) FROM t o WHERE $where;
SQL
)
  count[$key]=$(head -n 1 <<< "$out")
  time=$(awk '/^Time:/ { print $2 }' <<< "$out")
  if [ -z "${ms[$key]:-}" ] || awk -v a="$time" -v b="${ms[$key]}" 'BEGIN { exit !(a < b) }'; then ms[$key]=$time; fi
}

# each pair side by side, so that a busy moment of the machine falls on both;
# the first round warms the cache and counts for nothing
for ((run = 0; run <= repeat; ++run)); do
  for f in "${F[@]}"; do
    for w in 1 4; do
      time_one "tarvex,$f,$w" "$w" "${tv[$f]}"
      time_one "sql,$f,$w" "$w" "${sql[$f]}"
    done
  done
  if [ $run -eq 0 ]; then ms=(); fi
done
launched=$("${psql[@]}" -At -c "${setup[4]}" -c "EXPLAIN (ANALYZE, FORMAT JSON) SELECT count(*) FROM t o WHERE ${tv[F1]}" |
  grep -o '"Workers Launched": [0-9]*' | head -n 1 | grep -o '[0-9]*$' || echo 0)

echo "postgres bench: $rows rows, best of $repeat, $(nproc) cores, load $(cut -d' ' -f1-3 /proc/loadavg)," \
     "$launched workers launched with 4"
echo
declare -A label=([1]="one backend" [4]="4 workers")
printf '| %-6s | %-11s | %9s | %9s | %5s | %-13s | %8s |\n' filter "" "tarvex ms" "SQL ms" ratio target rows
printf '|%s|%s|%s|%s|%s|%s|%s|\n' -------- ------------- ----------- ----------- ------- --------------- ----------
status=0
for f in "${F[@]}"; do
  for w in 1 4; do
    t=${ms[tarvex,$f,$w]} s=${ms[sql,$f,$w]}
    r=$(awk -v t="$t" -v s="$s" 'BEGIN { printf "%.2f", (s > 0 ? t / s : 0) }')
    met=met
    awk -v r="$r" -v g="${target[$f]}" 'BEGIN { exit !(r <= g) }' || met=missed
    rowcount=${count[tarvex,$f,$w]}
    [ "$rowcount" = "${count[sql,$f,$w]}" ] || { rowcount="$rowcount != ${count[sql,$f,$w]}"; status=1; }
    printf '| %-6s | %-11s | %9.1f | %9.1f | %5s | %-13s | %8s |\n' "$f" "${label[$w]}" "$t" "$s" "$r" \
      "<= ${target[$f]} $met" "$rowcount"
  done
done
[ $status -eq 0 ] || echo "the filters disagree"
exit $status
