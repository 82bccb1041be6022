#!/usr/bin/env bash
# Installs the dependencies, builds, and runs every test. Tests that open a
# window draw on an Xvfb display started here (Mesa's llvmpipe renders).
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="${BRIMWICK_BUILD_DIR:-$root/build}"

bash "$root/tools/install-deps.sh"
bash "$root/tools/build.sh"

xvfb_pid=""
cleanup() { [[ -n "$xvfb_pid" ]] && kill "$xvfb_pid" 2>/dev/null || true; }
trap cleanup EXIT

# Xvfb picks a free display itself and writes its number once it accepts
# connections, so no test races the server's start. Without -noreset the
# server resets whenever its last client leaves and refuses the connections
# that arrive meanwhile.
display_file="$(mktemp)"
Xvfb -displayfd 3 -noreset -screen 0 1920x1200x24 -nolisten tcp +extension GLX 3>"$display_file" >/dev/null 2>&1 &
xvfb_pid=$!
for _ in $(seq 200); do
    [[ -s "$display_file" ]] && break
    sleep 0.05
done
display="$(tr -d '[:space:]' <"$display_file")"
rm -f "$display_file"
if [[ -z "$display" ]]; then echo "test: Xvfb did not start" >&2; exit 1; fi
export DISPLAY=":$display"
export LIBGL_ALWAYS_SOFTWARE=1
export ALSOFT_DRIVERS=null
export SDL_AUDIODRIVER=dummy

cd "$build"
ctest --output-on-failure -j "$(nproc)" "$@"
