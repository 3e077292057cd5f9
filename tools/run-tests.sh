#!/usr/bin/env bash
# Installs what is missing, builds, and runs every test.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
"$top/tools/install-deps.sh"
"$top/tools/build.sh"
cd "$top/build"
python3 "$top/tools/check-layers.py"
QT_QPA_PLATFORM=offscreen ctest --output-on-failure -j"$(nproc)"
