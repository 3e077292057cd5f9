#!/usr/bin/env bash
# Runs each libFuzzer target of a fuzz build for a bounded time over its seed corpus, the targets
# side by side (each is one thread), at most one per core.
#   tools/run-fuzzers.sh [build folder] [seconds per target]
# New inputs the fuzzers find go to a scratch corpus under the build folder, never into the
# repository's seeds; a crash leaves its input there as crash-* and fails the run.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
build=$(cd "${1:-$top/build-asan}" && pwd)
seconds=${2:-${FUZZ_SECONDS:-15}}
export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}

fuzz_one() {
  local seeds=$1 name scratch
  name=$(basename "$seeds")
  scratch="$build/fuzz-work/$name"
  mkdir -p "$scratch"
  # A hang is a unit past 30 s: the widest seeds take several seconds under the sanitizers when
  # the targets share the cores.
  if (cd "$scratch" && "$build/bin/$name" -max_total_time="$seconds" -timeout=30 -rss_limit_mb=2048 \
        -print_final_stats=1 "$scratch" "$seeds" >"$scratch/log" 2>&1); then
    echo "== $name: $seconds s: $(grep -E "stat::number_of_executed_units|stat::new_units_added" "$scratch/log" | tr '\n' ' ')"
  else
    tail -n 60 "$scratch/log"
    echo "== $name FAILED (input: $(ls "$scratch"/crash-* "$scratch"/timeout-* "$scratch"/oom-* 2>/dev/null | head -1))"
    return 1
  fi
}
export -f fuzz_one
export build seconds
# xargs exits non-zero when any target failed; every target still runs to its end.
printf '%s\n' "$top"/fuzz/corpus/*/ | xargs -P "$(nproc)" -I{} bash -c 'fuzz_one "$1"' _ {}
