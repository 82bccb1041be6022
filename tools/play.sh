#!/usr/bin/env bash
# Installs the dependencies, builds, and starts the game from the source tree
# (the game runs in the folder that holds data/).
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="${BRIMWICK_BUILD_DIR:-$root/build}"

bash "$root/tools/install-deps.sh"
bash "$root/tools/build.sh"

if [[ ! -x "$build/bin/Brimwick" ]]; then
    echo "play: libEngine.so is built; the game program Brimwick is not part of the build yet." >&2
    echo "play: once it is, this command starts $build/bin/Brimwick in $root." >&2
    exit 0
fi
cd "$root"
exec "$build/bin/Brimwick" "$@"
