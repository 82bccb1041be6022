#!/usr/bin/env bash
# Installs the dependencies, builds, and runs every test. Tests that open a
# window draw on an Xvfb display started here (Mesa's llvmpipe renders).
#
# A drawing test never skips here: the display is this script's to give, and
# a test that finds none fails (BRIMWICK_REQUIRE_DISPLAY).
#
# With BRIMWICK_SANITIZE=1 the same suite runs in the AddressSanitizer/UBSan
# build, in a folder of its own (build-asan/ unless BRIMWICK_BUILD_DIR names
# one); leaks that lie inside X11 and Mesa are suppressed (tools/lsan.supp).
# Undefined behaviour ends the program that has it, and so fails its test,
# unless tools/ubsan.supp names it as no fault of ours. The sanitizer suite
# then runs the tests labelled "memcheck" (the programs that run level
# scripts and the script and level corpora) under valgrind, in the ordinary
# build (build/ unless BRIMWICK_MEMCHECK_BUILD_DIR names one; built here when
# missing or out of date): the system's Lua library is not instrumented, and
# valgrind sees what goes wrong inside it. X11, Mesa and OpenAL's own noise
# is suppressed (tools/valgrind.supp).
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
sanitize="${BRIMWICK_SANITIZE:-0}"
if [[ "$sanitize" == 1 ]]; then
    build="${BRIMWICK_BUILD_DIR:-$root/build-asan}"
else
    build="${BRIMWICK_BUILD_DIR:-$root/build}"
fi

bash "$root/tools/install-deps.sh"
if [[ "$sanitize" == 1 ]]; then
    # No test runs the benchmarks; the ordinary build keeps them compiling.
    BRIMWICK_BUILD_DIR="$build" bash "$root/tools/build.sh" -DBRIMWICK_SANITIZE=ON -DBRIMWICK_BENCH=OFF
else
    BRIMWICK_BUILD_DIR="$build" bash "$root/tools/build.sh"
fi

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
export BRIMWICK_REQUIRE_DISPLAY=1
export LIBGL_ALWAYS_SOFTWARE=1
export ALSOFT_DRIVERS=null
export SDL_AUDIODRIVER=dummy

if [[ "$sanitize" == 1 ]]; then
    export LSAN_OPTIONS="suppressions=$root/tools/lsan.supp:print_suppressions=0"
    export UBSAN_OPTIONS="halt_on_error=1:print_stacktrace=1:suppressions=$root/tools/ubsan.supp"
    # Mesa unloads its driver with every closed window; kept loaded, what it
    # still holds at exit is found through its own data instead of being
    # reported as a leak of nobody's. The sanitizer runtime then no longer
    # comes first among the preloaded libraries, which it may ignore here.
    driver="$(ls /usr/lib/*/dri/swrast_dri.so 2>/dev/null | head -n 1 || true)"
    if [[ -n "$driver" ]]; then
        export LD_PRELOAD="$driver${LD_PRELOAD:+:$LD_PRELOAD}"
        export ASAN_OPTIONS="verify_asan_link_order=0${ASAN_OPTIONS:+:$ASAN_OPTIONS}"
    fi
fi

if [[ "$sanitize" != 1 ]]; then
    cd "$build"
    ctest --output-on-failure -j "$(nproc)" -LE memcheck "$@"
    exit 0
fi

(cd "$build" && ctest --output-on-failure -j "$(nproc)" "$@")

memcheck_build="${BRIMWICK_MEMCHECK_BUILD_DIR:-$root/build}"
BRIMWICK_BUILD_DIR="$memcheck_build" bash "$root/tools/build.sh"
unset LD_PRELOAD ASAN_OPTIONS LSAN_OPTIONS UBSAN_OPTIONS
cd "$memcheck_build"
ctest --output-on-failure -j "$(nproc)" -L memcheck "$@"
