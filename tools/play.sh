#!/usr/bin/env bash
# Installs the dependencies, builds the game program (and the engine it links
# against, nothing else), and starts it from the source tree (the game runs
# in the folder that holds data/).
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="${BRIMWICK_BUILD_DIR:-$root/build}"

bash "$root/tools/install-deps.sh"
cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE="${BRIMWICK_BUILD_TYPE:-RelWithDebInfo}" >/dev/null
cmake --build "$build" -j "$(nproc)" --target Brimwick

cd "$root"
exec "$build/bin/Brimwick" "$@"
