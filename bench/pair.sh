#!/usr/bin/env bash
# Two builds of the filter side by side: the same jobs, the two programs
# taking turns in one loop on one pinned core, so that a change's speed is
# read from one run on one machine state.  Each job's output is compared
# between the two, byte for byte; a difference is reported and ends the
# script with status 1 after the table.
#
#   bench/pair.sh BEFORE AFTER [DATA_DIR]
#
# BEFORE and AFTER are two sorvik programs; DATA_DIR is where bench/run.sh
# made its data (bench/data by default; run bench/run.sh once first).
# Writes a Markdown table to standard output: for each job the best time of
# each program, the conversion (the time less that of the same job given
# no input: the load), and AFTER's conversion against BEFORE's.
#
# Settings from the environment:
#   BENCH_RUNS  timed runs of each program per job, the best one counts (5)
#   BENCH_CPU   the core both programs are pinned to (the last one allowed)
set -euo pipefail
export LC_ALL=C

[ $# -ge 2 ] || { echo "usage: bench/pair.sh BEFORE AFTER [DATA_DIR]" >&2; exit 2; }
before=$1
after=$2
here=$(cd "$(dirname "$0")" && pwd)
data=${3:-$here/data}
runs=${BENCH_RUNS:-5}
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT

for f in "$data/real.dic" "$data/u8.dic" "$data/reading.dic" "$data/real-64.txt" "$data/u8-64.txt" \
    "$data/real-64.html" "$data/u8-64.html"; do
  [ -s "$f" ] || { echo "bench/pair.sh: $f is missing: run bench/run.sh first" >&2; exit 1; }
done

pin=()
if command -v taskset >/dev/null; then
  cpu=${BENCH_CPU:-$(taskset -cp $$ | sed 's/.*[,:-] *//')}
  pin=(taskset -c "$cpu")
fi

# run1 WHO INPUT CMD...: one timed run of CMD (pinned unless nopin is 1),
# its output, messages and status kept under WHO; its time becomes the
# best in B[$key,WHO] when lower.  key is set by the caller.
declare -A B
nopin=0
run1() {
  local who=$1 in=$2 t0 t1 rc=0
  shift 2
  local p=("${pin[@]}")
  [ "$nopin" = 1 ] && p=()
  t0=$(date +%s%N)
  "${p[@]}" "$@" <"$in" >"$tmp/$who.out" 2>"$tmp/$who.err" || rc=$?
  t1=$(date +%s%N)
  echo "$rc" >>"$tmp/$who.err"
  local k="$key,$who"
  if [ -z "${B[$k]:-}" ] || [ $((t1 - t0)) -lt "${B[$k]}" ]; then B[$k]=$((t1 - t0)); fi
}

# job NAME INPUT ARGS...: both programs, turn about, on INPUT and on an
# empty input (the load alone); their outputs, messages and statuses on
# INPUT compared
status=0
rows=()
job() {
  local name=$1 in=$2
  shift 2
  local r
  for ((r = 0; r < runs; r++)); do
    key=$name; run1 a "$in" "$before" "$@"; run1 b "$in" "$after" "$@"
    key=$name/0; run1 a /dev/null "$before" "$@"; run1 b /dev/null "$after" "$@"
  done
  key=$name; run1 a "$in" "$before" "$@"; run1 b "$in" "$after" "$@"
  if ! cmp -s "$tmp/a.out" "$tmp/b.out" || ! cmp -s "$tmp/a.err" "$tmp/b.err"; then
    echo "bench/pair.sh: $name: the outputs differ" >&2
    status=1
  fi
  rows+=("$name")
}

d=$data
job "plain, lexicon" "$d/real-64.txt" -u1 -j1 -f "$d/real.dic"
job "plain, reading dictionary" "$d/real-64.txt" -u1 -j1 -f "$d/reading.dic"
job "plain -U, lexicon" "$d/u8-64.txt" -u1 -U -j1 -f "$d/u8.dic"
job "page plain, lexicon" "$d/real-64.html" -u1 -j1 -f "$d/real.dic"
job "page -h -r -t -b, lexicon" "$d/real-64.html" -u1 -j1 -h -r -t -b -f "$d/real.dic"
job "page -h -R, reading dictionary" "$d/real-64.html" -u1 -j1 -h -R -f "$d/reading.dic"
job "page -U -h -r -t -b, lexicon" "$d/u8-64.html" -u1 -U -j1 -h -r -t -b -f "$d/u8.dic"
nopin=1
job "plain -j8, lexicon (not pinned)" "$d/real-64.txt" -u1 -j8 -f "$d/real.dic"

sec() { awk -v ns="$1" 'BEGIN { printf "%.4f", ns / 1e9 }'; }
echo "| job | before s | after s | load before / after s | conversion after against before |"
echo "|---|---|---|---|---|"
for name in "${rows[@]}"; do
  ta=${B[$name,a]} tb=${B[$name,b]} la=${B[$name/0,a]} lb=${B[$name/0,b]}
  printf '| %s | %s | %s | %s / %s | %s |\n' "$name" "$(sec "$ta")" "$(sec "$tb")" "$(sec "$la")" "$(sec "$lb")" \
    "$(awk -v a="$((ta - la))" -v b="$((tb - lb))" 'BEGIN { printf "%.3f", b / a }')"
done
exit "$status"
