#!/usr/bin/env bash
# Builds the libFuzzer targets with clang, AddressSanitizer and UndefinedBehaviorSanitizer in
# their own build folder, runs each for a bounded time over its seed corpus, and fails on any
# crash, sanitizer report or hang. TALLOWICK_FUZZ_SECONDS sets the time per target (60); names
# given as arguments run only those targets.
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
build=${TALLOWICK_FUZZ_BUILD_DIR:-$root/build-fuzz}
seconds=${TALLOWICK_FUZZ_SECONDS:-60}
targets=(fuzz_crypttext fuzz_readuser fuzz_datetimetext fuzz_keepermessage)
if [ $# -gt 0 ]; then
    targets=("$@")
fi

mkdir -p "$build/artifacts"
# The fuzz targets and the libraries they link, as CMake builds them, with libFuzzer's coverage
# and the sanitizers in every unit.
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_CXX_COMPILER=clang++ -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DCMAKE_CXX_FLAGS_RELWITHDEBINFO="-O1 -g" -DTALLOWICK_SANITIZE=ON -DTALLOWICK_FUZZ=ON -DTALLOWICK_TESTS=ON \
    >"$build/configure.log"
cmake --build "$build" -j4 --target "${targets[@]}"

export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
declare -A max_len=([fuzz_crypttext]=33000 [fuzz_readuser]=16400 [fuzz_datetimetext]=256 [fuzz_keepermessage]=8192)
pids=()
for target in "${targets[@]}"; do
    # New inputs go to the build folder; the committed seeds stay as they are.
    mkdir -p "$build/corpus/$target"
    timeout $((seconds + 120)) "$build/$target" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 \
        -max_len="${max_len[$target]}" -print_final_stats=1 -artifact_prefix="$build/artifacts/$target-" \
        "$build/corpus/$target" "$root/tests/fuzz/corpus/$target" >"$build/$target.log" 2>&1 &
    pids+=($!)
done
status=0
for n in "${!targets[@]}"; do
    target=${targets[$n]}
    if ! wait "${pids[$n]}"; then
        status=1
        echo "$target: FAILED, see $build/$target.log"
        tail -n 40 "$build/$target.log"
    fi
    runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$build/$target.log" | tail -n 1)
    coverage=$(grep -o 'cov: [0-9]* ft: [0-9]*' "$build/$target.log" | tail -n 1)
    corpus=$(find "$build/corpus/$target" "$root/tests/fuzz/corpus/$target" -type f | wc -l)
    echo "$target: ${runs:-?} executions in ${seconds} s, ${coverage:-no coverage line}, corpus $corpus inputs"
done
exit $status
