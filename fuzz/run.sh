#!/usr/bin/env bash
# Builds the fuzz targets with clang in fuzz/out/build and runs each for
# SECONDS (default 60) from a copy of its seed corpus.  Fails when a target
# crashes, a sanitizer reports anything or a property check aborts; the
# failing input is left in fuzz/out/artifacts/.
set -euo pipefail
cd "$(dirname "$0")/.."

secs=${1:-60}
case $secs in
'' | *[!0-9]*) echo "usage: fuzz/run.sh [SECONDS]" >&2; exit 2 ;;
esac
out=fuzz/out
targets=(fuzz_dict fuzz_plain fuzz_html)

cmake -S . -B "$out/build" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_CXX_COMPILER=clang++ \
  -DSORVIK_FUZZ=ON -DSORVIK_TESTS=OFF >/dev/null
cmake --build "$out/build" -j"$(nproc)" --target "${targets[@]}"

rm -rf "$out/artifacts" "$out/logs"
mkdir -p "$out/artifacts" "$out/logs"
# Reports go to files too: a target may have standard error redirected
# while the code under test runs.
export ASAN_OPTIONS="abort_on_error=1:log_path=$PWD/$out/logs/asan"
export UBSAN_OPTIONS="halt_on_error=1:print_stacktrace=1:log_path=$PWD/$out/logs/ubsan"

status=0
passed=0
failed=0
summary=()
for t in "${targets[@]}"; do
  work="$out/corpus/$t"
  mkdir -p "$work"
  log="$out/logs/$t.log"
  echo "== $t: ${secs}s"
  dict=()
  [ -f "fuzz/$t.dict" ] && dict=(-dict="fuzz/$t.dict")
  rc=0
  "$out/build/fuzz/$t" -max_total_time="$secs" -print_final_stats=1 -timeout=20 -rss_limit_mb=2048 \
    -max_len=8192 "${dict[@]}" -artifact_prefix="$out/artifacts/$t-" "$work" "fuzz/corpus/$t" >"$log" 2>&1 || rc=$?
  grep -E '^(#[0-9]+.*DONE|stat::|Done )' "$log" || true
  execs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log")
  rate=$(sed -n 's/^stat::average_exec_per_sec: *//p' "$log")
  summary+=("$t: ${execs:-?} executions, ${rate:-?} per second")
  if [ "$rc" -ne 0 ] || grep -qE 'ERROR: (AddressSanitizer|LeakSanitizer|libFuzzer)|runtime error:|property failed' "$log"; then
    echo "$t FAILED (status $rc); last lines of $log:" >&2
    tail -n 60 "$log" >&2
    status=1
    failed=$((failed + 1))
  else
    passed=$((passed + 1))
  fi
done

if compgen -G "$out/logs/asan*" >/dev/null || compgen -G "$out/logs/ubsan*" >/dev/null; then
  echo "sanitizer reports:" >&2
  cat "$out"/logs/asan* "$out"/logs/ubsan* >&2 2>/dev/null || true
  status=1
fi
if compgen -G "$out/artifacts/*" >/dev/null; then
  echo "failing inputs:" >&2
  ls -l "$out/artifacts" >&2
  status=1
fi
printf '%s\n' "${summary[@]}"
echo "fuzz: $passed passed, $failed failed"
exit $status
