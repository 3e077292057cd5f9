#!/usr/bin/env bash
# Installs what is missing, builds, writes a demo program folder (once) and starts QZ7 on it.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
"$top/tools/install-deps.sh"
BUILD_TESTING=OFF "$top/tools/build.sh"
demo="${QZ7_DEMO:-$top/demo}"
if [ ! -d "$demo/data" ]; then "$top/build/bin/qz7-make-demo" "$demo"; fi
export QZ7_ROOT="$demo"
exec "$top/build/bin/QZ7" "$@"
