#!/usr/bin/env bash
# Configures and builds QZ7, Quillon and the tests into build/ (BUILD_TESTING=OFF: the programs and
# the demo maker alone). In CI (CI=true) compiler warnings are errors.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
werror=OFF
[ "${CI:-}" = true ] && werror=ON
launcher=()
if command -v ccache >/dev/null; then
  launcher=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache)
fi
cmake -S "$top" -B "$top/build" -G Ninja -DCMAKE_BUILD_TYPE="${BUILD_TYPE:-RelWithDebInfo}" \
  -DBUILD_TESTING="${BUILD_TESTING:-ON}" -DQZ7_WERROR="$werror" "${launcher[@]}" >/dev/null
ninja -C "$top/build"
