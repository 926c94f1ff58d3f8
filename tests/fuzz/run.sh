#!/usr/bin/env bash
# Builds the libFuzzer targets with clang, AddressSanitizer and UndefinedBehaviorSanitizer in
# their own build folder, runs each for a bounded time over its seed corpus, and fails on any
# crash, sanitizer report or hang. TALLOWICK_FUZZ_SECONDS sets the time per target (60); names
# given as arguments run only those targets.
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
build=${TALLOWICK_FUZZ_BUILD_DIR:-$root/build-fuzz}
seconds=${TALLOWICK_FUZZ_SECONDS:-60}
targets=(fuzz_crypttext fuzz_readuser fuzz_datetimetext)
if [ $# -gt 0 ]; then
    targets=("$@")
fi

mkdir -p "$build/obj" "$build/artifacts"
flags=(-std=c++20 -O1 -g -fPIC -fno-omit-frame-pointer -Wall -Wextra -Wpedantic
       -fsanitize=address,undefined -fno-sanitize-recover=all -I"$root")
read -r -a qt <<<"$(pkg-config --cflags Qt6Core)"
read -r -a libs <<<"$(pkg-config --libs Qt6Core) -lsqlite3"

objects=()
# Every unit of the vocabulary, the records and the store but the server's (libpq's loader,
# the connection-string reader and the Pg units), so a new unit there needs no change here.
sources=()
for source in "$root"/text/*.cpp "$root"/records/*.cpp "$root"/store/*.cpp; do
    case "${source##*/}" in
    Pg*.cpp | LibPq.cpp | ConnectionInfo.cpp) continue ;;
    esac
    sources+=("${source#"$root"/}")
done
for source in "${sources[@]}"; do
    object="$build/obj/$(echo "$source" | tr / _).o"
    clang++ "${flags[@]}" -fsanitize=fuzzer-no-link "${qt[@]}" -c "$root/$source" -o "$object"
    objects+=("$object")
done
for target in "${targets[@]}"; do
    clang++ "${flags[@]}" -fsanitize=fuzzer "${qt[@]}" "$root/tests/fuzz/$target.cpp" "${objects[@]}" \
        "${libs[@]}" -o "$build/$target"
done

export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
declare -A max_len=([fuzz_crypttext]=33000 [fuzz_readuser]=16400 [fuzz_datetimetext]=256)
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
