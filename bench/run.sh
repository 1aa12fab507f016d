#!/usr/bin/env bash
# The benchmark: builds the filter, makes the data it needs (a synthetic
# set from sorvik_gen and a real set from Debian packages), then measures
# in one go, on the same data: dictionary load time, conversion MB/s of
# input (plain, and HTML with -h -r -t -b), peak memory, for sorvik (also
# with -U on the real set converted to UTF-8), for
# sorvik_ref (the literal search, when that target exists) and for the
# floors cat, iconv and sort.  Writes bench/results.md, docs/bench.png and
# docs/threads.png.  bench/threads.sh adds the rows for many small files
# and for thread counts past the cores.
#
#   bench/run.sh [BUILD_DIR]
#
# Settings from the environment:
#   BENCH_RUNS      timed runs per figure, the best one counts (3)
#   BENCH_REF_RUNS  the same for sorvik_ref, which is slow (1)
#   BENCH_MB        size of each text, in MiB (64)
#   BENCH_BIG_MB    size of the long stream of the memory-flatness check, in MiB (1024)
#   BENCH_CPU       the core every timed program is pinned to (the last one allowed)
#
# Never run by ctest or CI: it takes minutes and wants a quiet machine.
set -euo pipefail
export LC_ALL=C

here=$(cd "$(dirname "$0")" && pwd)
root=$(dirname "$here")
build=${1:-$root/build}
data=$here/data
runs=${BENCH_RUNS:-3}
refruns=${BENCH_REF_RUNS:-1}
mb=${BENCH_MB:-64}
bigmb=${BENCH_BIG_MB:-1024}
chart_sizes="1000 10000 100000 340000"
mkdir -p "$data" "$root/docs"
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT

say() { printf '%s\n' "$*" >&2; }

# ---- packages, installed only when missing --------------------------------
# the real set's pages: Japanese documentation in HTML
docpkgs="developers-reference-ja debian-policy-ja aptitude-doc-ja lilypond-doc-html-ja debian-edu-doc-ja kicad-doc-ja"
need=()
have() { dpkg-query -W -f='${Status}' "$1" 2>/dev/null | grep -q 'ok installed'; }
for p in mecab-ipadic $docpkgs gnuplot-nox time; do
  have "$p" || need+=("$p")
done
command -v cmake >/dev/null || need+=(cmake)
command -v g++ >/dev/null || need+=(g++)
if [ ${#need[@]} -gt 0 ]; then
  say "installing: ${need[*]}"
  apt-get update -qq
  apt-get install -y -qq --no-install-recommends -o DPkg::Lock::Timeout=600 "${need[@]}" >&2
fi

# ---- build ------------------------------------------------------------------
cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build "$build" -j"$(nproc)" --target sorvik sorvik-mkdict sorvik_gen sorvik_phases >/dev/null
sorvik=$build/sorvik
mkdict=$build/sorvik-mkdict
gen=$build/bench/sorvik_gen
phases=$build/bench/sorvik_phases
# the filter with the literal reference search, in builds that have it
ref=
if grep -q 'sorvik_ref' "$root/CMakeLists.txt"; then
  cmake --build "$build" -j"$(nproc)" --target sorvik_ref >/dev/null
  ref=$build/sorvik_ref
fi

# ---- data -------------------------------------------------------------------
# A file is made again only when it is missing or older than its maker.
stale() { [ ! -s "$1" ] || [ "$1" -ot "$2" ]; }

# repeat SRC DST: whole copies of SRC until DST holds at least $mb MiB
repeat() {
  : >"$2"
  while [ "$(stat -c %s "$2")" -lt $((mb * 1048576)) ]; do cat "$1" >>"$2"; done
}

# sample N SRC: N lines of SRC spread evenly over it, in file order
sample() {
  awk -v n="$1" -v t="$(wc -l <"$2")" 'int(NR * n / t) > int((NR - 1) * n / t)' "$2"
}

say "making the synthetic set"
stale "$data/syn.dic" "$gen" && "$gen" dict 300000 >"$data/syn.dic"
for n in $chart_sizes; do
  stale "$data/syn-$n.dic" "$gen" && "$gen" dict "$n" >"$data/syn-$n.dic"
done
stale "$data/syn-$mb.txt" "$gen" && "$gen" text "$data/syn.dic" "$mb" >"$data/syn-$mb.txt"
stale "$data/syn-$mb.html" "$gen" && "$gen" html "$data/syn.dic" "$mb" >"$data/syn-$mb.html"

say "making the real set"
ipadic=/usr/share/mecab/dic/ipadic
if [ ! -s "$data/real.dic" ]; then
  # CSV fields: surface, ids, cost, part of speech (4 levels), ..., reading
  for f in "$ipadic"/*.csv; do iconv -f EUC-JP -t UTF-8 "$f"; done |
    awk -F, 'NF >= 12 && $1 != "" {
      pos = $5; if ($6 != "*") pos = pos "-" $6
      r = $12; if (r == "*" || r == "") r = $1
      print $1 "\t" r "\t" pos }' >"$tmp/lex.utf8"
  # keep only the lines Shift_JIS can hold: those that come back unchanged
  # (the way back reads 0x5C and 0x7E as yen sign and overline)
  iconv -c -f UTF-8 -t SHIFT_JIS "$tmp/lex.utf8" >"$tmp/lex.sjis" || true
  iconv -f SHIFT_JIS -t UTF-8 "$tmp/lex.sjis" | sed 's/\xc2\xa5/\\/g; s/\xe2\x80\xbe/~/g' >"$tmp/lex.back"
  paste -d $'\001' "$tmp/lex.utf8" "$tmp/lex.back" | awk -F'\001' '{ print ($1 == $2) }' >"$tmp/lex.ok"
  awk 'NR == FNR { ok[FNR] = $0; next } ok[FNR] == 1' "$tmp/lex.ok" "$tmp/lex.sjis" >"$data/real.dic"
fi
for n in $chart_sizes; do
  stale "$data/real-$n.dic" "$data/real.dic" && sample "$n" "$data/real.dic" >"$data/real-$n.dic"
done

# The real set's text and page: the HTML pages of the documentation
# packages, as they stand (the page) and as their text alone, without
# markup, scripts or style sheets (the text), both in Shift_JIS.
pages() { dpkg -L $docpkgs | grep -E '[.]html(\.gz)?$' | sort | while read -r f; do [ -f "$f" ] && echo "$f"; done; }
if [ ! -s "$data/doc.txt" ] || [ ! -s "$data/doc.html" ]; then
  pages | while read -r f; do case $f in *.gz) zcat "$f" ;; *) cat "$f" ;; esac; done >"$tmp/pages.html"
  python3 - "$tmp/pages.html" >"$tmp/pages.txt" <<'PY'
import html.parser, sys
class Text(html.parser.HTMLParser):
    def __init__(self):
        super().__init__(convert_charrefs=True)
        self.skip = 0
    def handle_starttag(self, tag, attrs):
        if tag in ("script", "style"):
            self.skip += 1
    def handle_endtag(self, tag):
        if tag in ("script", "style") and self.skip:
            self.skip -= 1
    def handle_data(self, data):
        if not self.skip:
            sys.stdout.write(data)
t = Text()
t.feed(open(sys.argv[1], encoding="utf-8", errors="replace").read())
t.close()
PY
  # blank runs squeezed to one empty line, trailing blanks dropped
  sed 's/[ \t]*$//' "$tmp/pages.txt" | cat -s | iconv -c -f UTF-8 -t SHIFT_JIS >"$data/doc.txt" || true
  iconv -c -f UTF-8 -t SHIFT_JIS "$tmp/pages.html" >"$data/doc.html" || true
fi
stale "$data/real-$mb.txt" "$data/doc.txt" && repeat "$data/doc.txt" "$data/real-$mb.txt"
stale "$data/real-$mb.html" "$data/doc.html" && repeat "$data/doc.html" "$data/real-$mb.html"

# The real set in UTF-8 for the -U row: the same content, so that its time
# compares with the Shift_JIS run's (iconv reads 0x5C and 0x7E as yen sign
# and overline; they are put back).
say "making the real set in UTF-8"
for f in real.dic "real-$mb.txt" "real-$mb.html"; do
  u=$data/u8${f#real}
  stale "$u" "$data/$f" && iconv -f SHIFT_JIS -t UTF-8 "$data/$f" | sed 's/\xc2\xa5/\\/g; s/\xe2\x80\xbe/~/g' >"$u"
done

# The reading dictionary as sorvik-mkdict makes it, for the rows that set
# it beside the lexicon on the same text; and the lexicon in UTF-8 with
# each key once, for the peers, which know no duplicates.
say "making the reading dictionary"
stale "$data/reading.dic" "$mkdict" && "$mkdict" >"$data/reading.dic"
stale "$data/u8-distinct.dic" "$data/u8.dic" && awk -F'\t' '!seen[$1]++' "$data/u8.dic" >"$data/u8-distinct.dic"

# ---- peers --------------------------------------------------------------------
# Other longest-match converters built from Debian packages, when they are
# there: darts (darts.h) and the aho-corasick crate (librust-aho-corasick-dev,
# built offline from the packaged crates).  Never needed by the rest.
peers=()
if [ -f /usr/include/darts.h ]; then
  if g++ -O3 -std=c++11 -w -o "$build/darts_peer" "$here/peers/darts_peer.cpp"; then
    peers+=("$build/darts_peer")
  fi
fi
crates=/usr/share/cargo/registry
if command -v cargo >/dev/null && ls -d "$crates"/aho-corasick-* >/dev/null 2>&1; then
  mkdir -p "$tmp/cargo"
  printf '[source.crates-io]\nreplace-with = "debian"\n[source.debian]\ndirectory = "%s"\n[net]\noffline = true\n' \
    "$crates" >"$tmp/cargo/config.toml"
  if (cd "$here/peers/ac" && CARGO_HOME=$tmp/cargo cargo build -q --release --offline \
      --target-dir "$build/ac_peer" >&2); then
    peers+=("$build/ac_peer/release/ac_peer")
  fi
fi

# ---- measuring --------------------------------------------------------------
pin=()
if command -v taskset >/dev/null; then
  cpu=${BENCH_CPU:-$(taskset -cp $$ | sed 's/.*[,:-] *//')}
  pin=(taskset -c "$cpu")
fi

# measure N INPUT CMD...: runs CMD N times with INPUT on standard input and
# standard output to /dev/null; sets T to the best wall time in seconds
# and RSS to the largest peak resident size in KiB.
measure() {
  local n=$1 in=$2 best= t0 t1 r
  shift 2
  RSS=0
  for ((r = 0; r < n; r++)); do
    t0=$(date +%s%N)
    if ! "${pin[@]}" /usr/bin/time -f %M -o "$tmp/rss" "$@" <"$in" >/dev/null 2>"$tmp/err"; then
      say "failed: $* <$in"
      cat "$tmp/err" >&2
      exit 1
    fi
    t1=$(date +%s%N)
    if [ -z "$best" ] || [ $((t1 - t0)) -lt "$best" ]; then best=$((t1 - t0)); fi
    local m
    m=$(tail -1 "$tmp/rss")
    [ "$m" -gt "$RSS" ] && RSS=$m
  done
  T=$(awk -v ns="$best" 'BEGIN { printf "%.4f", ns / 1e9 }')
}

size() { stat -c %s "$1"; }
# rate BYTES SECONDS [LOAD]: MB/s (10^6 bytes) over the time less LOAD
rate() { awk -v b="$1" -v t="$2" -v l="${3:-0}" 'BEGIN { d = t - l; if (d <= 0) d = t; printf "%.1f", b / 1e6 / d }'; }
mib() { awk -v k="$1" 'BEGIN { printf "%.1f", k / 1024 }'; }
ratio() { awk -v a="$1" -v b="$2" 'BEGIN { if (b == 0) print "-"; else printf "%.2f", a / b }'; }

runs_for() { if [ "$1" = "$ref" ]; then echo "$refruns"; else echo "$runs"; fi; }

results=$tmp/results.md
: >"$results"
out() { printf '%s\n' "$*" >>"$results"; }

progs=("$sorvik")
[ -n "$ref" ] && progs+=("$ref")

out "| set | program | dictionary | load s | plain MB/s | HTML MB/s | peak RSS MiB (load / plain / HTML) |"
out "|---|---|---|---|---|---|---|"

declare -A FIG
for set in syn real u8; do
  # u8: the real set in UTF-8, converted by sorvik -U only
  flag= setprogs=("${progs[@]}")
  [ "$set" = u8 ] && flag=-U setprogs=("$sorvik")
  dict=$data/$set.dic
  txt=$data/$set-$mb.txt
  html=$data/$set-$mb.html
  lines=$(wc -l <"$dict")
  dsize=$(size "$dict")
  tsize=$(size "$txt")
  hsize=$(size "$html")
  say "$set: $lines dictionary lines, $(mib $((dsize / 1024))) MiB; text $(mib $((tsize / 1024))) MiB, HTML $(mib $((hsize / 1024))) MiB"
  for p in "${setprogs[@]}"; do
    name=$(basename "$p")
    n=$(runs_for "$p")
    say "  $name: load"
    measure "$n" /dev/null "$p" $flag -j1 -f "$dict"
    load=$T rload=$RSS
    say "  $name: plain"
    measure "$n" "$txt" "$p" $flag -j1 -u1 -f "$dict"
    plain=$(rate "$tsize" "$T" "$load") rplain=$RSS
    FIG[$set,$name,ptime]=$(awk -v t="$T" -v l="$load" 'BEGIN { print t - l }')
    say "  $name: HTML"
    measure "$n" "$html" "$p" $flag -j1 -h -r -t -b -u1 -f "$dict"
    hrate=$(rate "$hsize" "$T" "$load") rhtml=$RSS
    FIG[$set,$name,htime]=$(awk -v t="$T" -v l="$load" 'BEGIN { print t - l }')
    FIG[$set,$name,load]=$load FIG[$set,$name,plain]=$plain FIG[$set,$name,html]=$hrate
    FIG[$set,$name,rss]=$rplain
    out "| $set | $name${flag:+ $flag} | $lines lines | $load | $plain | $hrate | $(mib "$rload") / $(mib "$rplain") / $(mib "$rhtml") |"
  done
  [ "$set" = u8 ] && continue
  say "  floors"
  measure "$runs" "$txt" cat
  FIG[$set,cat]=$(rate "$tsize" "$T")
  measure "$runs" "$txt" iconv -c -f SHIFT_JIS -t UTF-8
  FIG[$set,iconv]=$(rate "$tsize" "$T")
  measure "$runs" "$dict" sort
  FIG[$set,sort]=$T
  out "| $set | cat | | | ${FIG[$set,cat]} | | |"
  out "| $set | iconv SHIFT_JIS to UTF-8 | | | ${FIG[$set,iconv]} | | |"
  out "| $set | LC_ALL=C sort of the dictionary | $lines lines | ${FIG[$set,sort]} | | | |"
  # the load on every core this script may use, against sort on as many
  say "  load phases"
  "$phases" "$dict" "$runs" >"$tmp/phases"
  FIG[$set,phases]=$(awk '{ printf "%s%s %s", (NR > 1 ? ", " : ""), $1, $2 }' "$tmp/phases")
  FIG[$set,whole]=$(awk '$1 == "whole" { print $2 }' "$tmp/phases")
  saved_pin=("${pin[@]}")
  pin=()
  measure "$runs" /dev/null "$sorvik" -f "$dict"
  FIG[$set,loadall]=$T
  measure "$runs" "$dict" sort
  FIG[$set,sortall]=$T
  pin=("${saved_pin[@]}")
  measure "$runs" "$dict" sort --parallel=1
  FIG[$set,sort1]=$T
  FIG[$set,dsize]=$dsize
done

# The reading dictionary beside the lexicon on the real text (plain, and
# -h -R on the page beside plain on the same page), HTML with every markup
# against plain on the same page, and the peers on the UTF-8 text.
say "reading dictionary, pages, peers"
side=$tmp/side.md
: >"$side"
rtxt=$data/real-$mb.txt
rpage=$data/real-$mb.html
# the two dictionaries' runs take turns, the best of each kept, so that
# the machine's load at one moment falls on both alike
keep() { if [ -z "${FIG[$1]:-}" ] || awk -v a="$T" -v b="${FIG[$1]}" 'BEGIN { exit !(a < b) }'; then FIG[$1]=$T; fi; }
for ((r = 0; r < runs; r++)); do
  for d in real reading; do
    if [ "$d" = reading ]; then hopts=(-h -R); else hopts=(-h -r -t -b); fi
    measure 1 /dev/null "$sorvik" -j1 -f "$data/$d.dic"
    keep "side,$d,load"
    measure 1 "$rtxt" "$sorvik" -j1 -u1 -f "$data/$d.dic"
    keep "side,$d,t"
    measure 1 "$rpage" "$sorvik" -j1 -u1 -f "$data/$d.dic"
    keep "side,$d,tpage"
    measure 1 "$rpage" "$sorvik" -j1 "${hopts[@]}" -u1 -f "$data/$d.dic"
    keep "side,$d,thtml"
  done
done
for d in real reading; do
  if [ "$d" = reading ]; then hopts=(-h -R); else hopts=(-h -r -t -b); fi
  l=${FIG[side,$d,load]}
  FIG[side,$d,plain]=$(rate "$(size "$rtxt")" "${FIG[side,$d,t]}" "$l")
  FIG[side,$d,pageplain]=$(rate "$(size "$rpage")" "${FIG[side,$d,tpage]}" "$l")
  FIG[side,$d,html]=$(rate "$(size "$rpage")" "${FIG[side,$d,thtml]}" "$l")
  printf '| %s | %s | %s | %s | %s %s | %s |\n' "$d.dic" "$(wc -l <"$data/$d.dic")" "$l" "${FIG[side,$d,plain]}" \
    "${hopts[*]}" "${FIG[side,$d,html]}" "${FIG[side,$d,pageplain]}" >>"$side"
done
peer=$tmp/peers.md
: >"$peer"
utxt=$data/u8-$mb.txt
"${pin[@]}" "$sorvik" -U -u1 -f "$data/u8-distinct.dic" <"$utxt" >"$tmp/want"
for p in "$sorvik" "${peers[@]}"; do
  name=$(basename "$p")
  args=("$data/u8-distinct.dic")
  [ "$p" = "$sorvik" ] && name="sorvik -U" args=(-U -j1 -u1 -f "$data/u8-distinct.dic")
  measure "$runs" /dev/null "$p" "${args[@]}"
  l=$T lr=$RSS
  measure "$runs" "$utxt" "$p" "${args[@]}"
  same=no
  "${pin[@]}" "$p" "${args[@]}" <"$utxt" | cmp -s - "$tmp/want" && same=yes
  printf '| %s | %s | %s | %s / %s | %s |\n' "$name" "$l" "$(rate "$(size "$utxt")" "$T" "$l")" \
    "$(mib "$lr")" "$(mib "$RSS")" "$same" >>"$peer"
done

# Plain conversion on several threads, end to end (load included), on
# all the cores the run may use rather than one: the file is redirected,
# so -jN converts on N threads.
say "threads"
cores=$(nproc)
threads="1 2 4 8"
case " $threads " in *" $cores "*) ;; *) threads="$threads $cores" ;; esac
saved_pin=("${pin[@]}")
pin=()
jres=$tmp/threads.md
: >"$jres"
for set in syn real; do
  txt=$data/$set-$mb.txt
  tsize=$(size "$txt")
  measure "$runs" "$txt" iconv -c -f SHIFT_JIS -t UTF-8
  FIG[$set,iconvall]=$(rate "$tsize" "$T")
  printf '| %s | iconv SHIFT_JIS to UTF-8 | %s | %s | 1.00 | %s |\n' "$set" "$T" "${FIG[$set,iconvall]}" "$(mib "$RSS")" >>"$jres"
  for n in $threads; do
    measure "$runs" "$txt" "$sorvik" -j"$n" -u1 -f "$data/$set.dic"
    FIG[$set,j$n]=$(rate "$tsize" "$T")
    printf '| %s | sorvik -j%s | %s | %s | %s | %s |\n' "$set" "$n" "$T" "${FIG[$set,j$n]}" \
      "$(ratio "${FIG[$set,j$n]}" "${FIG[$set,iconvall]}")" "$(mib "$RSS")" >>"$jres"
  done
done
# the page of the real set in HTML mode with every markup, on as many threads
page=$data/real-$mb.html
psize=$(size "$page")
for n in $threads; do
  measure "$runs" "$page" "$sorvik" -j"$n" -h -r -t -b -u1 -f "$data/real.dic"
  FIG[html,j$n]=$(rate "$psize" "$T")
  printf '| real page | sorvik -j%s -h -r -t -b | %s | %s | %s | %s |\n' "$n" "$T" "${FIG[html,j$n]}" \
    "$(ratio "${FIG[html,j$n]}" "${FIG[real,iconvall]}")" "$(mib "$RSS")" >>"$jres"
done
pin=("${saved_pin[@]}")
tchart=$data/threads.dat
echo "# threads syn real real-page syn-iconv real-iconv" >"$tchart"
for n in $threads; do
  echo "$n ${FIG[syn,j$n]} ${FIG[real,j$n]} ${FIG[html,j$n]} ${FIG[syn,iconvall]} ${FIG[real,iconvall]}" >>"$tchart"
done
gnuplot <<EOF
set terminal pngcairo size 800,480 font ",10" noenhanced
set output "$root/docs/threads.png"
set title "sorvik end to end (dictionary load included) by thread count"
set xlabel "threads (-jN)"
set ylabel "MB/s of input"
set grid
set key below
plot "$tchart" using 1:2 with linespoints lc 1 pt 7 title "plain, synthetic", \
     "" using 1:3 with linespoints lc 2 pt 5 title "plain, real", \
     "" using 1:4 with linespoints lc 3 pt 9 title "HTML -h -r -t -b, real page", \
     "" using 1:5 with lines lc 1 dt 2 title "iconv, synthetic", \
     "" using 1:6 with lines lc 2 dt 2 title "iconv, real"
EOF

# Many small files, and thread counts past the cores (bench/threads.sh).
say "small files and thread counts"
"$here/threads.sh" "$build" >"$tmp/small.md"

# Peak memory against the size of the input, through a pipe.
say "memory flatness"
measure 1 /dev/null "$sorvik" -f "$data/syn-1000.dic"
fixed=$RSS
head -c 1048576 "$data/syn-$mb.txt" >"$tmp/small.txt"
measure 1 "$tmp/small.txt" "$sorvik" -u1 -f "$data/syn.dic"
small=$RSS
big() {
  local i
  for ((i = 0; i <= bigmb / mb; i++)); do cat "$data/syn-$mb.txt"; done 2>/dev/null | head -c $((bigmb * 1048576)) || true
}
big | "${pin[@]}" /usr/bin/time -f %M -o "$tmp/rss" "$sorvik" -u1 -f "$data/syn.dic" >/dev/null
large=$(tail -1 "$tmp/rss")

# Peak memory with a dictionary of short lines: 5,000,000 lines of 16
# bytes (a 7-byte key, a tab, the key reversed), made once and kept in
# bench/data; loaded alone, and converting on one thread and on eight.
say "short lines"
short=$data/short.dic
if [ ! -s "$short" ]; then
  awk 'BEGIN { srand(1); for (i = 0; i < 5000000; i++) { k = sprintf("%07x", int(rand() * 268435456)); r = "";
               for (j = 7; j >= 1; j--) r = r substr(k, j, 1); print k "\t" r } }' >"$short"
fi
measure 1 /dev/null "$sorvik" -f "$short"
sload=$RSS
measure 1 "$data/real-$mb.txt" "$sorvik" -j1 -u1 -f "$short"
splain=$RSS
measure 1 "$data/real-$mb.txt" "$sorvik" -j8 -u1 -f "$short"
[ "$RSS" -gt "$splain" ] && splain=$RSS
[ "$sload" -gt "$splain" ] && splain=$sload
# in 10^6 bytes: the peak, and 3 times the file plus 8 MB
speak=$(awk -v k="$splain" 'BEGIN { printf "%.1f", k * 1024 / 1e6 }')
sbound=$(awk -v b="$(size "$short")" 'BEGIN { printf "%.1f", 3 * b / 1e6 + 8 }')

# MB/s by dictionary size.
say "MB/s by dictionary size"
chart=$data/chart.dat
echo "# entries syn-sorvik syn-ref real-sorvik real-ref" >"$chart"
for n in $chart_sizes; do
  row="$n"
  for set in syn real; do
    for p in "$sorvik" "$ref"; do
      if [ -z "$p" ]; then row="$row NaN"; continue; fi
      k=$(runs_for "$p")
      measure "$k" /dev/null "$p" -j1 -f "$data/$set-$n.dic"
      l=$T
      measure "$k" "$data/$set-$mb.txt" "$p" -j1 -u1 -f "$data/$set-$n.dic"
      row="$row $(rate "$(size "$data/$set-$mb.txt")" "$T" "$l")"
    done
  done
  echo "$row" >>"$chart"
done

gnuplot <<EOF
set terminal pngcairo size 800,480 font ",10" noenhanced
set output "$root/docs/bench.png"
set title "sorvik plain conversion by dictionary size (one core)"
set xlabel "dictionary entries"
set ylabel "MB/s of input"
set logscale xy
set xrange [700:500000]
set grid
set key below
plot "$chart" using 1:2 with linespoints lc 1 pt 7 title "sorvik, synthetic", \
     "" using 1:4 with linespoints lc 2 pt 5 title "sorvik, real", \
     "" using 1:3 with linespoints lc 1 dt 2 pt 6 title "reference search, synthetic", \
     "" using 1:5 with linespoints lc 2 dt 2 pt 4 title "reference search, real"
EOF

# ---- the report ---------------------------------------------------------------
{
  echo "# Benchmark results"
  echo
  echo "Made by bench/run.sh on $(date -u +%Y-%m-%d), commit $(git -C "$root" rev-parse --short HEAD 2>/dev/null || echo unknown);"
  echo "$(grep -m1 'model name' /proc/cpuinfo | sed 's/.*: //'), pinned to one core, sorvik on one thread (-j1) unless the row says otherwise; best of $runs runs (reference: $refruns)."
  echo "Texts of $mb MiB; MB/s counts 10^6 bytes of input per second of conversion (the run less the load time)."
  if [ -z "$ref" ]; then
    echo "This build has no sorvik_ref target, so there are no figures for the reference search."
  fi
  echo
  cat "$results"
  echo
  echo "## Targets"
  echo
  echo "| what | figure | target |"
  echo "|---|---|---|"
  for set in syn real; do
    s=sorvik
    echo "| $set: plain MB/s | ${FIG[$set,$s,plain]} | 150 or more |"
    echo "| $set: plain against iconv | $(ratio "${FIG[$set,$s,plain]}" "${FIG[$set,iconv]}") | 1 or more |"
    if [ -n "$ref" ]; then
      echo "| $set: plain against the reference search | $(ratio "${FIG[$set,$s,plain]}" "${FIG[$set,sorvik_ref,plain]}") | 10 or more |"
    fi
    echo "| $set: load on all cores against sort on all cores (${FIG[$set,loadall]} s / ${FIG[$set,sortall]} s) | $(ratio "${FIG[$set,loadall]}" "${FIG[$set,sortall]}") | 0.5 or less |"
    echo "| $set: load on one core against sort --parallel=1 on one core (${FIG[$set,$s,load]} s / ${FIG[$set,sort1]} s) | $(ratio "${FIG[$set,$s,load]}" "${FIG[$set,sort1]}") | 1 or less |"
    echo "| $set: HTML MB/s on its page against plain MB/s on its text (not the same content: the page rows below compare on one page) | $(ratio "${FIG[$set,$s,html]}" "${FIG[$set,$s,plain]}") | 0.6 or more |"
    dk=$((${FIG[$set,dsize]} / 1024)) rk=${FIG[$set,$s,rss]}
    echo "| $set: peak RSS, less the fixed $(mib "$fixed") MiB, against the dictionary file ($(mib "$dk") MiB) | $(ratio $((rk - fixed)) "$dk") | 3 or less |"
  done
  echo "| real in UTF-8 with -U: plain conversion time against real's (same content) | $(ratio "${FIG[u8,sorvik,ptime]}" "${FIG[real,sorvik,ptime]}") | 1 or less |"
  echo "| real in UTF-8 with -U: HTML conversion time against real's (same content) | $(ratio "${FIG[u8,sorvik,htime]}" "${FIG[real,sorvik,htime]}") | 1 or less |"
  echo "| peak RSS, $bigmb MiB stream against 1 MiB stream (synthetic) | $(mib "$large") / $(mib "$small") MiB | equal |"
  echo "| short lines ($(size "$short") bytes): peak RSS in MB, load, -j1 and -j8 | $speak | $sbound or less (3 × file + 8 MB) |"
  echo "| real: the reading dictionary's plain MB/s against the lexicon's, same text (${FIG[side,reading,plain]} / ${FIG[side,real,plain]}) | $(ratio "${FIG[side,reading,plain]}" "${FIG[side,real,plain]}") | 1 or more |"
  echo "| real page: -h -r -t -b against plain on the same page (${FIG[side,real,html]} / ${FIG[side,real,pageplain]}) | $(ratio "${FIG[side,real,html]}" "${FIG[side,real,pageplain]}") | 0.6 or more |"
  echo "| real page, reading dictionary: -h -R against plain on the same page (${FIG[side,reading,html]} / ${FIG[side,reading,pageplain]}) | $(ratio "${FIG[side,reading,html]}" "${FIG[side,reading,pageplain]}") | 0.6 or more |"
  echo "| real: plain -j$cores end to end against iconv | $(ratio "${FIG[real,j$cores]}" "${FIG[real,iconvall]}") | 2 or more |"
  echo
  echo "## The reading dictionary and the lexicon"
  echo
  echo "One core, on the real text and page, the two dictionaries' runs taking turns; MB/s less the load."
  echo
  echo "| dictionary | lines | load s | plain MB/s | HTML MB/s | plain on the page MB/s |"
  echo "|---|---|---|---|---|---|"
  cat "$side"
  echo
  echo "## Peers"
  echo
  echo "One core, the real text in UTF-8 ($(mib $(($(size "$utxt") / 1024))) MiB) with the lexicon's keys once each"
  echo "($(wc -l <"$data/u8-distinct.dic") lines); each output compared with sorvik's."
  echo "darts_peer: a common-prefix search of the darts double array at each character;"
  echo "ac_peer: the aho-corasick crate's leftmost-longest automaton (DFA)."
  echo
  echo "| program | load s | MB/s | peak RSS MiB (load / conversion) | output equal |"
  echo "|---|---|---|---|---|"
  cat "$peer"
  echo
  echo "## Conversion by thread count"
  echo
  echo "End to end (dictionary load included), not pinned: the machine has $cores cores."
  echo "iconv is measured the same way, unpinned, beside them; the page's rows stand against the real text's iconv."
  echo
  echo "| set | run | seconds | MB/s | against iconv | peak RSS MiB |"
  echo "|---|---|---|---|---|---|"
  cat "$jres"
  echo
  echo "![MB/s by thread count](../docs/threads.png)"
  echo
  cat "$tmp/small.md"
  echo
  echo "## Load phases"
  echo
  echo "Seconds, best of $runs, all cores (sorvik_phases): the read; a presorted load (read, parse, entries filled);"
  echo "the sort of its keys; the index and trie of the sorted load; the whole load."
  echo
  echo "| set | phases |"
  echo "|---|---|"
  for set in syn real; do echo "| $set | ${FIG[$set,phases]} |"; done
  echo
  echo "## MB/s by dictionary size"
  echo
  echo "| entries | sorvik, synthetic | reference, synthetic | sorvik, real | reference, real |"
  echo "|---|---|---|---|---|"
  grep -v '^#' "$chart" | awk '{ printf "| %s | %s | %s | %s | %s |\n", $1, $2, $3, $4, $5 }' | sed 's/NaN/-/g'
  echo
  echo "![MB/s by dictionary size](../docs/bench.png)"
} >"$here/results.md"
cat "$here/results.md"
