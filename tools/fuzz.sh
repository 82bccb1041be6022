#!/usr/bin/env bash
# Runs every fuzzing harness (tests/fuzz/) for the given seconds each
# (default 300) with libFuzzer, AddressSanitizer and UBSan, in a clang build
# of its own (build-fuzz/ unless BRIMWICK_BUILD_DIR names one), and reports
# the executions and crashes of each.
#
#   bash tools/fuzz.sh [seconds] [harness ...]     e.g. bash tools/fuzz.sh 60 Font Image
#
# Each harness starts from its committed corpus (tests/fuzz/corpus/<name>/)
# and the project's data and fixtures; what it learns stays in
# <build>/fuzz-work/<name>/. An input that crashes a harness is left in
# <build>/fuzz-work/crashes/<name>/: mend the fault, then commit the input
# to the harness's corpus, so that every test run replays it.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="${BRIMWICK_BUILD_DIR:-$root/build-fuzz}"
seconds="${1:-300}"
shift || true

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

export ASAN_OPTIONS="detect_leaks=0:allocator_may_return_null=1${ASAN_OPTIONS:+:$ASAN_OPTIONS}"
export UBSAN_OPTIONS="halt_on_error=1:print_stacktrace=1"
export ALSOFT_DRIVERS=null SDL_AUDIODRIVER=dummy
failed=0
summary=()
for name in "${harnesses[@]}"; do
    work="$build/fuzz-work/$name"
    crashes="$build/fuzz-work/crashes/$name"
    mkdir -p "$work" "$crashes"
    log="$build/fuzz-work/$name.log"
    # shellcheck disable=SC2046
    if "$build/bin/fuzz_$name" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=3072 -max_len=65536 \
        -print_final_stats=1 -artifact_prefix="$crashes/" "$work" "$root/tests/fuzz/corpus/$name" \
        $(seeds "$name") >"$log" 2>&1; then
        result="no crash"
    else
        result="CRASH (see $log and $crashes)"
        failed=1
    fi
    runs="$(sed -n 's/^stat::number_of_executed_units: *//p' "$log" | tail -n 1)"
    summary+=("$(printf '%-12s %12s executions  %s' "$name" "${runs:-?}" "$result")")
done
printf '%s\n' "${summary[@]}"
exit "$failed"
