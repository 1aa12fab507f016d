#!/usr/bin/env bash
# Conversion by thread count where threads may not pay: 1,000 small files
# and 1,000 small HTML pages, by default against -j1 (no file there is
# large enough for threads, so the two should take the same time), and
# the real text at -j1, -j8, -j15 and -j64 (past the cores, no -j should
# be slower than -j8).  Prints its rows as a Markdown section; run.sh
# puts it into results.md.  Needs the data run.sh makes.
#
#   bench/threads.sh [BUILD_DIR]
#
# Settings from the environment: BENCH_RUNS (3), BENCH_MB (64), as run.sh.
set -euo pipefail
export LC_ALL=C

here=$(cd "$(dirname "$0")" && pwd)
root=$(dirname "$here")
build=${1:-$root/build}
data=$here/data
runs=${BENCH_RUNS:-3}
small=$((runs * 7)) # the small files' runs take milliseconds: more of them
mb=${BENCH_MB:-64}
sorvik=$build/sorvik
dict=$data/real.dic
text=$data/real-$mb.txt
for f in "$sorvik" "$dict" "$data/real-1000.dic" "$text" "$data/doc.txt" "$data/doc.html"; do
  [ -s "$f" ] || { echo "threads.sh: $f missing (bench/run.sh makes it)" >&2; exit 1; }
done
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT

# 1,000 files of four bytes of the real text, and 1,000 pages of 0 to
# 3 KiB cut from the real pages, each at its own place
mkdir -p "$tmp/small" "$tmp/pages"
head -c 4000 "$data/doc.txt" | split -b 4 -a 3 -d - "$tmp/small/s"
psize=$(stat -c %s "$data/doc.html")
awk -v n=1000 -v max=3072 -v size="$psize" 'BEGIN { srand(21); for (i = 0; i < n; i++)
  printf "%03d %d %d\n", i, int(rand() * (size - max)) + 1, int(rand() * (max + 1)) }' |
  while read -r i at len; do { tail -c +"$at" "$data/doc.html" || true; } | head -c "$len" >"$tmp/pages/p$i.html"; done

# best N CMD...: the best wall time of N runs in seconds (T), and the
# largest peak resident size in KiB (RSS); standard output to /dev/null
best() {
  local n=$1 b= r t0 t1 m
  shift
  RSS=0
  for ((r = 0; r < n; r++)); do
    t0=$(date +%s%N)
    /usr/bin/time -f %M -o "$tmp/rss" "$@" >/dev/null 2>"$tmp/err" || { cat "$tmp/err" >&2; exit 1; }
    t1=$(date +%s%N)
    if [ -z "$b" ] || [ $((t1 - t0)) -lt "$b" ]; then b=$((t1 - t0)); fi
    m=$(tail -1 "$tmp/rss")
    [ "$m" -gt "$RSS" ] && RSS=$m
  done
  T=$(awk -v ns="$b" 'BEGIN { printf "%.4f", ns / 1e9 }')
}
ratio() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.2f", a / b }'; }
mib() { awk -v k="$1" 'BEGIN { printf "%.1f", k / 1024 }'; }

cores=$(nproc)
echo "## Many small files, and thread counts past the cores"
echo
echo "bench/threads.sh, not pinned, $cores cores.  The small files are 4 bytes each, the pages 0 to"
echo "3 KiB, converted with the real set's 1,000-line sample, which loads in a few milliseconds on one"
echo "thread whatever -j says: best of $small runs, compared end to end.  The real text is converted"
echo "with the whole real dictionary ($(wc -l <"$dict") lines), whose load runs on the run's threads:"
echo "best of $runs runs, compared by conversion, the time less that of the same run given no input"
echo "(the load alone)."
echo
echo "| input | run | seconds | load alone | compared | against the first row of its input | peak RSS MiB |"
echo "|---|---|---|---|---|---|---|"
# row N LABEL J FILES...: one row of N runs; the figure compared is the
# whole time, or with SUBTRACT set the time less the load's; BASE is the
# first row's
row() {
  local n=$1 label=$2 j=$3 load=- fig
  shift 3
  if [ -n "${SUBTRACT:-}" ]; then
    best "$n" "$sorvik" $j "${flags[@]}" -f "$dict" /dev/null
    load=$T
  fi
  best "$n" "$sorvik" $j "${flags[@]}" -f "$dict" "$@"
  fig=$T
  [ "$load" != - ] && fig=$(awk -v t="$T" -v l="$load" 'BEGIN { printf "%.4f", t - l }')
  [ -z "$base" ] && base=$fig
  echo "| $label | sorvik ${j:-(default threads)} | $T | $load | $fig | $(ratio "$fig" "$base") | $(mib "$RSS") |"
}
full=$dict
dict=$data/real-1000.dic
for set in small pages; do
  flags=(-u1)
  label="1,000 small files"
  if [ "$set" = pages ]; then flags=(-u1 -h -r) label="1,000 small pages (-h -r)"; fi
  base=
  for j in -j1 "" -j15 -j64; do
    row "$small" "$label" "$j" "$tmp/$set"/*
  done
done
tsize=$(stat -c %s "$text")
dict=$full
flags=(-u1)
base=
SUBTRACT=1
for j in -j8 -j1 -j15 -j64; do
  row "$runs" "real text, $(awk -v b="$tsize" 'BEGIN { printf "%.0f", b / 1e6 }') MB" "$j" "$text"
done
