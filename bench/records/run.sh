#!/usr/bin/env bash
# The records bench: tarvex against mawk, Miller and the sqlite3 shell on
# one generated CSV, in one run. From a fresh clone:
#
#   bash bench/records/run.sh [ROWS] [BIG_ROWS]
#
# ROWS (default 1,000,000) is the timed file; BIG_ROWS (default 10,000,000,
# 0 to leave out) gives peak memory against file size. Prints wall-clock ns
# per row of each tool on F1 to F4 (the best of REPEAT runs, default 3, the
# same for every tool), the ratios, and which targets were met; then two
# jobs of their own: F1 over the file gzipped (against zcat | mawk) and
# the sum of price times quantity by a key of 100 values (against Miller's
# stats1 -g and sqlite3's import plus GROUP BY, which must give the same
# sums).
set -euo pipefail
cd "$(dirname "$0")/../.."
rows=${1:-1000000}
big=${2:-10000000}
repeat=${REPEAT:-3}

. bench/packages.sh
install_missing cmake ninja-build g++ libbenchmark-dev libcsv-dev libsimdjson-dev zlib1g-dev libzstd-dev gzip mawk \
  miller sqlite3 time

build=build/records-bench
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DTARVEX_BUILD_TESTS=OFF \
  -DTARVEX_BUILD_EXAMPLES=OFF -DTARVEX_BUILD_BENCH=ON >/dev/null
cmake --build "$build" --target tarvex_cli gen_records read_records >/dev/null
tarvex=$build/tools/tarvex/tarvex

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
data=$work/records.csv
"$build/bench/gen_records" "$rows" > "$data"

F=(F1 F2 F3 F4)
declare -A tv=(
  [F1]="--where=(@a * 2 + @b) > 10"
  [F2]="--select=f=(@a + @b) * (@a - @b) / (1 + @a * @a) - @b / 3"
  [F3]="--where=UPPER(TRIM(@s)) LIKE 'AB%'"
  [F4]="--where=(@a BETWEEN 1 AND 10) AND (@id IN (1, 2, 3, 5, 8))")
declare -A awk=(
  [F1]='NR==1{print;next} ($2*2+$3)>10'
  [F2]='NR==1{print "f";next} {print ($2+$3)*($2-$3)/(1+$2*$2)-$3/3}'
  [F3]='NR==1{print;next} {t=$4; sub(/^ +/,"",t); sub(/ +$/,"",t); if (toupper(t) ~ /^AB/) print}'
  [F4]='NR==1{print;next} ($2>=1 && $2<=10) && ($1==1||$1==2||$1==3||$1==5||$1==8)')
declare -A mlr=(
  [F1]='filter ($a * 2 + $b) > 10'
  [F2]='put $*={"f":($a + $b) * ($a - $b) / (1 + $a * $a) - $b / 3}'
  [F3]='filter toupper(strip($s)) =~ "^AB"'
  [F4]='filter ($a >= 1 && $a <= 10) && ($id == 1 || $id == 2 || $id == 3 || $id == 5 || $id == 8)')
declare -A sql=(
  [F1]='SELECT * FROM t WHERE (a * 2 + b) > 10'
  [F2]='SELECT (a + b) * (a - b) / (1 + a * a) - b / 3 AS f FROM t'
  [F3]="SELECT * FROM t WHERE upper(trim(s)) LIKE 'AB%'"
  [F4]='SELECT * FROM t WHERE (a BETWEEN 1 AND 10) AND (id IN (1, 2, 3, 5, 8))')

declare -A ns lines
# time TOOL F COMMAND...: the best wall ns per row of $repeat runs into
# ns[TOOL,F], output lines into lines[TOOL,F]
time_one() {
  local tool=$1 f=$2
  shift 2
  local start end best=0 run
  for ((run = 0; run < repeat; ++run)); do
    start=$(date +%s%N)
    "$@" > "$work/out"
    end=$(date +%s%N)
    if [ $best -eq 0 ] || [ $(( end - start )) -lt $best ]; then best=$(( end - start )); fi
  done
  ns[$tool,$f]=$(( best / rows ))
  lines[$tool,$f]=$(wc -l < "$work/out")
}

# time_turns TOOL1 TOOL2 F: as time_one for the commands in COMMAND1 and
# COMMAND2, run in turn, so that a change of the machine's load falls on both
time_turns() {
  local first=$1 second=$2 f=$3 start end run
  local -A best=([$first]=0 [$second]=0)
  local -n one=COMMAND1 two=COMMAND2
  for ((run = 0; run < repeat; ++run)); do
    for tool in "$first" "$second"; do
      start=$(date +%s%N)
      if [ "$tool" = "$first" ]; then "${one[@]}" > "$work/out"; else "${two[@]}" > "$work/out"; fi
      end=$(date +%s%N)
      if [ "${best[$tool]}" -eq 0 ] || [ $(( end - start )) -lt "${best[$tool]}" ]; then best[$tool]=$(( end - start )); fi
    done
  done
  ns[$first,$f]=$(( best[$first] / rows ))
  ns[$second,$f]=$(( best[$second] / rows ))
}

sqlite_run() {
  sqlite3 :memory: -cmd "CREATE TABLE t(id INTEGER, a REAL, b REAL, s TEXT, name TEXT)" \
    -cmd ".mode csv" -cmd ".import --skip 1 $data t" -cmd ".headers on" "$1"
}

tools=("tarvex" "tarvex 1 thread" "mawk" "Miller" "sqlite3")
for f in "${F[@]}"; do
  time_one "tarvex" "$f" "$tarvex" --in "$data" --no-progress "${tv[$f]}"
  time_one "tarvex 1 thread" "$f" "$tarvex" --in "$data" --no-progress --threads 1 "${tv[$f]}"
  time_one "mawk" "$f" mawk -F, -v OFMT=%.15g "${awk[$f]}" "$data"
  time_one "Miller" "$f" mlr --icsv --ocsv ${mlr[$f]%% *} "${mlr[$f]#* }" "$data"
  time_one "sqlite3" "$f" sqlite_run "${sql[$f]}"
done

echo "records bench: $rows rows, $(( $(stat -c %s "$data") / 1048576 )) MiB, best of $repeat," \
     "$(nproc) cores, load $(cut -d' ' -f1-3 /proc/loadavg)"
echo
echo "wall ns per row"
printf '| %-16s | %8s | %8s | %8s | %8s |\n' "" F1 F2 F3 F4
printf '|%s|%s|%s|%s|%s|\n' ------------------ ---------- ---------- ---------- ----------
for t in "${tools[@]}"; do
  printf '| %-16s |' "$t"
  for f in "${F[@]}"; do printf ' %8s |' "${ns[$t,$f]}"; done
  echo
done
echo
echo "peer's time / tarvex's time (target)"
ratio() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.1f", (b > 0 ? a / b : 0) }'; }
check() {  # LABEL PEER TARVEX-ROW TARGET
  local label=$1 peer=$2 ours=$3 target=$4 line="" all=met
  for f in "${F[@]}"; do
    local r
    r=$(ratio "${ns[$peer,$f]}" "${ns[$ours,$f]}")
    line+=$(printf ' %8s |' "$r")
    awk -v r="$r" -v t="$target" 'BEGIN { exit !(r >= t) }' || all=missed
  done
  printf '| %-30s |%s %s\n' "$label (>= $target)" "$line" "$all"
}
printf '| %-30s | %8s | %8s | %8s | %8s |\n' "" F1 F2 F3 F4
printf '|%s|%s|%s|%s|%s|\n' -------------------------------- ---------- ---------- ---------- ----------
check "mawk / tarvex" mawk tarvex 10
check "Miller / tarvex" Miller tarvex 30
check "sqlite3 / tarvex" sqlite3 tarvex 20
check "mawk / tarvex 1 thread" mawk "tarvex 1 thread" 2
echo
# A --where that keeps nothing: a --select after it computes no row.
none="--where=@a > 1000"
costly="--select=f=SUBSTR(UPPER(TRIM(@s)) + STR(@a * @b, 12, 3), 2, 9) + @name"
echo "a --where that keeps nothing, alone and with a costly --select (wall ns per row; target: with <= 1.2 x alone)"
for threads in 0 1; do
  COMMAND1=("$tarvex" --in "$data" --no-progress --threads "$threads" "$none")
  COMMAND2=("${COMMAND1[@]}" "$costly")
  time_turns "where" "where+select" "$threads"
  time_one "select" "$threads" "$tarvex" --in "$data" --no-progress --threads "$threads" "$costly"
  r=$(awk -v a="${ns[where+select,$threads]}" -v b="${ns[where,$threads]}" 'BEGIN { printf "%.2f", (b > 0 ? a / b : 0) }')
  met=$(awk -v r="$r" 'BEGIN { print (r <= 1.2 ? "met" : "missed") }')
  printf '  %s: --where %s, --where and --select %s (%s x, %s), the --select alone on every row %s\n' \
    "$([ "$threads" = 0 ] && echo "all cores" || echo "1 thread")" "${ns[where,$threads]}" \
    "${ns[where+select,$threads]}" "$r" "$met" "${ns[select,$threads]}"
done
echo
echo "output lines (the filters must agree)"
for t in "${tools[@]}"; do
  printf '  %-16s' "$t"
  for f in "${F[@]}"; do printf ' %8s' "${lines[$t,$f]}"; done
  echo
done
# F1 over the gzipped file, and the group-by job
gz=$work/records.csv.gz
gzip -c "$data" > "$gz"
orders=$work/orders.csv
mawk -F, 'NR==1{print "key,price,qty";next} {print "k" ($1*7919)%100 "," $2 "," ($1*31)%17}' "$data" > "$orders"
time_one "tarvex" G1 "$tarvex" --in "$gz" --no-progress "${tv[F1]}"
time_one "tarvex 1 thread" G1 "$tarvex" --in "$gz" --no-progress --threads 1 "${tv[F1]}"
time_one "zcat | mawk" G1 bash -c "zcat '$gz' | mawk -F, -v OFMT=%.15g '${awk[F1]}'"
group=(--group-by key --agg 'total=sum:@price * @qty')
time_one "tarvex" G2 "$tarvex" --in "$orders" --no-progress "${group[@]}"
cp "$work/out" "$work/sums.tarvex"
time_one "tarvex 1 thread" G2 "$tarvex" --in "$orders" --no-progress --threads 1 "${group[@]}"
time_one "Miller" G2 mlr --icsv --ocsv put '$total = $price * $qty' then stats1 -a sum -f total -g key "$orders"
cp "$work/out" "$work/sums.miller"
time_one "sqlite3" G2 sqlite3 :memory: -cmd "CREATE TABLE t(key TEXT, price REAL, qty INTEGER)" -cmd ".mode csv" \
  -cmd ".import --skip 1 $orders t" -cmd ".headers on" "SELECT key, sum(price * qty) AS total FROM t GROUP BY key"
cp "$work/out" "$work/sums.sqlite3"
# the sums of each, by key, to the cent
sums() { tail -n +2 "$1" | mawk -F, '{printf "%s %.2f\n", $1, $2}' | sort; }
agree=yes
for peer in miller sqlite3; do
  cmp -s <(sums "$work/sums.tarvex") <(sums "$work/sums.$peer") || agree="no ($peer differs)"
done
echo
echo "compressed input (G1: F1 over the file gzipped) and group-by (G2: sum of @price * @qty by 100 keys)"
printf '| %-16s | %8s | %8s |\n' "wall ns per row" G1 G2
printf '|%s|%s|%s|\n' ------------------ ---------- ----------
for t in "tarvex" "tarvex 1 thread" "zcat | mawk" "Miller" "sqlite3"; do
  printf '| %-16s | %8s | %8s |\n' "$t" "${ns[$t,G1]:--}" "${ns[$t,G2]:--}"
done
one() {  # LABEL PEER ROW TARGET
  local r
  r=$(ratio "${ns[$2,$3]}" "${ns[tarvex,$3]}")
  printf '| %-30s | %8s | %s\n' "$1 (>= $4)" "$r" \
    "$(awk -v r="$r" -v t="$4" 'BEGIN { print (r >= t ? "met" : "missed") }')"
}
echo
one "zcat | mawk / tarvex, G1" "zcat | mawk" G1 5
one "Miller / tarvex, G2" Miller G2 10
one "sqlite3 / tarvex, G2" sqlite3 G2 5
echo "group sums agree to the cent: $agree"

echo
echo "CSV reading alone (fields a and b of every record):"
"$build/bench/read_records" "$data" | sed 's/^/  /'

if [ "$big" -gt 0 ]; then
  bigdata=$work/big.csv
  "$build/bench/gen_records" "$big" > "$bigdata"
  size=$(stat -c %s "$bigdata")
  start=$(date +%s%N)
  /usr/bin/time -f '%M' -o "$work/rss" "$tarvex" --in "$bigdata" --no-progress "${tv[F1]}" > /dev/null
  end=$(date +%s%N)
  rss=$(cat "$work/rss")
  echo
  echo "memory: $big rows, file $(( size / 1048576 )) MiB, F1 on all cores: peak RSS $(( rss / 1024 )) MiB" \
       "($(awk -v r="$rss" -v s="$size" 'BEGIN { printf "%.1f", r * 1024 * 100 / s }')% of the file)," \
       "$(( (end - start) / big )) ns per row"
fi
