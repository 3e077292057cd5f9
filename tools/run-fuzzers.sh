#!/usr/bin/env bash
# Runs each libFuzzer target of a fuzz build for a bounded time over its seed corpus.
#   tools/run-fuzzers.sh [build folder] [seconds per target]
# New inputs the fuzzers find go to a scratch corpus under the build folder, never into the
# repository's seeds; a crash leaves its input there as crash-* and fails the run.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
build=$(cd "${1:-$top/build-asan}" && pwd)
seconds=${2:-${FUZZ_SECONDS:-15}}
export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}
status=0
for seeds in "$top"/fuzz/corpus/*/; do
  name=$(basename "$seeds")
  scratch="$build/fuzz-work/$name"
  mkdir -p "$scratch"
  echo "== $name: $seconds s"
  if ! (cd "$scratch" && "$build/bin/$name" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 \
          -print_final_stats=1 "$scratch" "$seeds" >"$scratch/log" 2>&1); then
    tail -n 60 "$scratch/log"
    echo "== $name FAILED (input: $(ls "$scratch"/crash-* "$scratch"/timeout-* "$scratch"/oom-* 2>/dev/null | head -1))"
    status=1
  else
    grep -E "stat::number_of_executed_units|stat::new_units_added" "$scratch/log" | tr '\n' ' '
    echo
  fi
done
exit $status
