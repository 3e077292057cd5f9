#!/usr/bin/env bash
# Builds everything with AddressSanitizer and UndefinedBehaviorSanitizer (clang, with the
# libFuzzer targets) into build-asan/, runs the test suite there, then the fuzzers for a bounded
# time (FUZZ_SECONDS per target). The benchmark's smoke run is left to the ordinary suite.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
"$top/tools/install-deps.sh"
launcher=()
if command -v ccache >/dev/null; then
  launcher=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache -DCMAKE_C_COMPILER_LAUNCHER=ccache)
fi
CC=clang-14 CXX=clang++-14 cmake -S "$top" -B "$top/build-asan" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DQZ7_FUZZ=ON "${launcher[@]}" >/dev/null
ninja -C "$top/build-asan"
export ASAN_OPTIONS=detect_leaks=1
export LSAN_OPTIONS=suppressions=$top/tools/lsan.supp
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
(cd "$top/build-asan" && QT_QPA_PLATFORM=offscreen ctest --output-on-failure -j"$(nproc)" -E '^bench_smoke$')
"$top/tools/run-fuzzers.sh" "$top/build-asan"
