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

display=""
for n in $(seq 90 140); do
    if [[ ! -e /tmp/.X11-unix/X$n && ! -e /tmp/.X$n-lock ]]; then display=$n; break; fi
done
if [[ -z "$display" ]]; then echo "test: no free X display number" >&2; exit 1; fi
Xvfb ":$display" -screen 0 1920x1200x24 -nolisten tcp +extension GLX >/dev/null 2>&1 &
xvfb_pid=$!
for _ in $(seq 100); do
    [[ -e /tmp/.X11-unix/X$display ]] && break
    sleep 0.1
done
export DISPLAY=":$display"
export LIBGL_ALWAYS_SOFTWARE=1
export ALSOFT_DRIVERS=null
export SDL_AUDIODRIVER=dummy

cd "$build"
ctest --output-on-failure -j "$(nproc)" "$@"
