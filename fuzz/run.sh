#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Builds the fuzz targets (clang, libFuzzer, address and undefined-behaviour sanitizers) into
# build-fuzz/ and runs each in turn, from seeds the program's own writers make.
#   fuzz/run.sh [executions]     each target for that many executions (default 100000)
#   fuzz/run.sh --seconds S      each target for S seconds
#   FUZZ_TARGETS="result calfile" fuzz/run.sh ...   only those targets
#   FUZZ_JOBS=2 fuzz/run.sh 10000000   two processes per target on one corpus, the executions
#                                      split between them (the total is reported)
# A crash or a broken invariant stops the script with a failure; the input that did it is
# left in build-fuzz/crashes/<target>/.
set -euo pipefail
cd "$(dirname "$0")/.."

jobs=${FUZZ_JOBS:-1}
runs=100000
limit=()
if [ "${1:-}" = "--seconds" ]; then
  limit=(-max_total_time="${2:?seconds}")
elif [ -n "${1:-}" ]; then
  runs=$1
fi
if [ ${#limit[@]} -eq 0 ]; then
  limit=(-runs=$(((runs + jobs - 1) / jobs)))
fi
targets=(${FUZZ_TARGETS:-result calfile setupfile numbers quicktest})

source scripts/cmake-args.sh
mkdir -p build-fuzz
if [ ! -f build-fuzz/CMakeCache.txt ]; then
  cmake -S fuzz -B build-fuzz "${generator[@]}" "${launcher[@]}" -DCMAKE_CXX_COMPILER=clang++ >build-fuzz/configure.log 2>&1 ||
    { cat build-fuzz/configure.log; exit 1; }
fi
cmake --build build-fuzz --parallel 2 >build-fuzz/build.log 2>&1 || { cat build-fuzz/build.log; exit 1; }

rm -rf build-fuzz/seeds
build-fuzz/fuzz_seeds build-fuzz/seeds >/dev/null
# A small quarantine and short allocation traces: ASan's bookkeeping, not the readers, would
# otherwise take most of the time (the quarantine's fresh pages fault in on every run).
export ASAN_OPTIONS="halt_on_error=1:detect_leaks=1:allocator_may_return_null=1:quarantine_size_mb=16:malloc_context_size=4"
export UBSAN_OPTIONS="halt_on_error=1:print_stacktrace=1"

status=0
for t in "${targets[@]}"; do
  corpus=build-fuzz/corpus/$t crashes=build-fuzz/crashes/$t
  mkdir -p "$corpus" "$crashes"
  log=build-fuzz/fuzz_$t.log
  case $t in
    result) max_len=120 ;; quicktest) max_len=400 ;; setupfile) max_len=8192 ;; *) max_len=1024 ;;
  esac
  rm -f build-fuzz/fuzz_"$t".*.log
  start=$(date +%s.%N)
  pids=()
  for ((j = 1; j <= jobs; j++)); do
    worker_log=$log
    [ "$jobs" -gt 1 ] && worker_log=build-fuzz/fuzz_$t.$j.log
    build-fuzz/fuzz_"$t" "${limit[@]}" -max_len=$max_len -timeout=10 -rss_limit_mb=2048 \
      -print_final_stats=1 -artifact_prefix="$crashes/" "$corpus" build-fuzz/seeds/"$t" >"$worker_log" 2>&1 &
    pids+=($!)
  done
  result="ok"
  for pid in "${pids[@]}"; do
    wait "$pid" || result="FAILED (see $log*)"
  done
  [ "$result" = ok ] || status=1
  if [ "$jobs" -gt 1 ]; then cat build-fuzz/fuzz_"$t".*.log >"$log"; fi
  end=$(date +%s.%N)
  runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log" | awk '{n += $1} END {if (NR) print n}')
  printf '%-10s %12s executions %8.1f s  %s\n' "$t" "${runs:-?}" "$(awk "BEGIN{print $end - $start}")" "$result"
  if [ "$result" != ok ]; then tail -30 "$log"; fi
done
exit $status
