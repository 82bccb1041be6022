#!/usr/bin/env bash
# Runs every fuzzing harness (tests/fuzz/) for the given seconds each
# (default 300) with libFuzzer, AddressSanitizer and UBSan, in a clang build
# of its own (build-fuzz/ unless BRIMWICK_BUILD_DIR names one), and reports
# the executions, crashes and timeouts of each (an input that runs longer
# than 10 s is a timeout, not a crash).
#
#   bash tools/fuzz.sh [seconds] [harness ...]     e.g. bash tools/fuzz.sh 60 Font Image
#
# An input that runs longer than BRIMWICK_FUZZ_TIMEOUT seconds (default 10)
# counts as a timeout. A level script may keep every tick busy up to the
# runtime's per-tick budget, so its three simulated seconds can take half a
# minute in this build: give the Lua harness 60.
#
# A harness with a dictionary (tests/fuzz/dictionaries/<name>.dict: the words
# of its language, the script API's names among them) gets it with -dict=.
#
# Each harness starts from its committed corpus (tests/fuzz/corpus/<name>/)
# and the project's data and fixtures; what it learns stays in
# <build>/fuzz-work/<name>/. An input that crashes a harness is left in
# <build>/fuzz-work/crashes/<name>/ (crash-*, or timeout-* for one that
# hangs): mend the fault, then commit the input to the harness's corpus, so
# that every test run replays it. The exit code is 1 when any harness
# crashed or timed out.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="${BRIMWICK_BUILD_DIR:-$root/build-fuzz}"
seconds="${1:-300}"
shift || true

bash "$root/tools/install-deps.sh" --fuzz
CC=clang CXX=clang++ cmake -S "$root" -B "$build" -DBRIMWICK_FUZZ=ON -DBRIMWICK_BENCH=OFF \
    -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null

harnesses=("$@")
if [[ ${#harnesses[@]} -eq 0 ]]; then
    for source in "$root"/tests/fuzz/*.cpp; do
        name="$(basename "$source" .cpp)"
        [[ "$name" == FuzzSupport || "$name" == ReplayMain ]] && continue
        harnesses+=("$name")
    done
fi
targets=()
for name in "${harnesses[@]}"; do targets+=("fuzz_$name"); done
cmake --build "$build" -j "$(nproc)" --target "${targets[@]}"

# The seeds of each harness, as its replay test lists them.
seeds() {
    sed -n "s|^set(fuzz_$1_SEEDS \(.*\))$|\1|p" "$root/tests/fuzz/CMakeLists.txt" |
        sed "s|\${data}|$root/data|g; s|\${fixtures}|$root/tests/fixtures|g"
}

# The harnesses' engine opens a small window: on an X server of their own
# unless one is given.
xvfb_pid=""
cleanup() { [[ -n "$xvfb_pid" ]] && kill "$xvfb_pid" 2>/dev/null || true; }
trap cleanup EXIT
if [[ -z "${DISPLAY:-}" ]]; then
    display_file="$(mktemp)"
    Xvfb -displayfd 3 -noreset -screen 0 640x480x24 -nolisten tcp +extension GLX 3>"$display_file" \
        >/dev/null 2>&1 &
    xvfb_pid=$!
    for _ in $(seq 200); do
        [[ -s "$display_file" ]] && break
        sleep 0.05
    done
    export DISPLAY=":$(tr -d '[:space:]' <"$display_file")"
    rm -f "$display_file"
fi
export LIBGL_ALWAYS_SOFTWARE=1
export ASAN_OPTIONS="detect_leaks=0:allocator_may_return_null=1${ASAN_OPTIONS:+:$ASAN_OPTIONS}"
export UBSAN_OPTIONS="halt_on_error=1:print_stacktrace=1:suppressions=$root/tools/ubsan.supp"
export ALSOFT_DRIVERS=null SDL_AUDIODRIVER=dummy
timeout_code=70
crash_code=77
failed=0
summary=()
for name in "${harnesses[@]}"; do
    work="$build/fuzz-work/$name"
    crashes="$build/fuzz-work/crashes/$name"
    mkdir -p "$work" "$crashes"
    # libFuzzer reads folders only: the seeds that are files join a folder.
    seed_dir="$build/fuzz-work/$name-seeds"
    rm -rf "$seed_dir"
    mkdir -p "$seed_dir"
    for seed in $(seeds "$name"); do
        if [[ -d "$seed" ]]; then find "$seed" -type f -exec cp {} "$seed_dir/" \;; else cp "$seed" "$seed_dir/"; fi
    done
    log="$build/fuzz-work/$name.log"
    # The words of the input's language, where the harness has a dictionary.
    dict=()
    if [[ -f "$root/tests/fuzz/dictionaries/$name.dict" ]]; then dict=(-dict="$root/tests/fuzz/dictionaries/$name.dict"); fi
    # libFuzzer ends with an exit code of its own for a timeout.
    status=0
    "$build/bin/fuzz_$name" "${dict[@]}" -max_total_time="$seconds" -timeout="${BRIMWICK_FUZZ_TIMEOUT:-10}" -timeout_exitcode="$timeout_code" \
        -error_exitcode="$crash_code" -rss_limit_mb=3072 -max_len=65536 -print_final_stats=1 \
        -artifact_prefix="$crashes/" "$work" "$root/tests/fuzz/corpus/$name" "$seed_dir" >"$log" 2>&1 ||
        status=$?
    if [[ $status -eq 0 ]]; then
        result="no crash"
    elif [[ $status -eq $timeout_code ]]; then
        result="TIMEOUT (see $log and $crashes)"
        failed=1
    else
        result="CRASH (see $log and $crashes)"
        failed=1
    fi
    runs="$(sed -n 's/^stat::number_of_executed_units: *//p' "$log" | tail -n 1)"
    summary+=("$(printf '%-12s %12s executions  %s' "$name" "${runs:-?}" "$result")")
done
printf '%s\n' "${summary[@]}"
exit "$failed"
