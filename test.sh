#!/usr/bin/env bash
# Installs what the tests need, builds, and runs the whole test suite: the unit and dialog
# tests, the command-line tool's scripts and the end-to-end runs of the real program.
set -euo pipefail
cd "$(dirname "$0")"

bash tools/install-build-deps.sh tests
build_dir=${TALLOWICK_BUILD_DIR:-build}
cmake -S . -B "$build_dir" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTALLOWICK_TESTS=ON ${TALLOWICK_CMAKE_ARGS:-}
cmake --build "$build_dir"
ctest --test-dir "$build_dir" --output-on-failure --timeout 600 -j "$(nproc)"
