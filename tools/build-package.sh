#!/usr/bin/env bash
# Builds the Debian package: a Release build of the program, tallowick-admin and the keeper
# alone, with Debian's hardening flags, laid out for /usr, then cpack -G DEB. The keeper is told
# the installed program folder, so that a copy or link of it elsewhere still reads only the
# package's own settings and user file. Prints only the package's path; the build's output goes
# to BUILD_DIR/build.log, named with its last lines on a failure.
set -euo pipefail
cd "$(dirname "$0")/.."

build_dir=${TALLOWICK_PACKAGE_BUILD_DIR:-build-package}
mkdir -p "$build_dir"
log="$PWD/$build_dir/build.log"
: > "$log"
fail() {
    echo "build-package.sh: the package build failed; its output is in $log, which ends:" >&2
    tail -n 30 "$log" >&2
    exit 1
}
{
    cmake -S . -B "$build_dir" -G Ninja -DCMAKE_BUILD_TYPE=Release -DCMAKE_INSTALL_PREFIX=/usr \
        -DTALLOWICK_PACKAGE=ON -DTALLOWICK_KEEPER_FOLDER=/usr/lib/tallowick \
        -DTALLOWICK_TESTS=OFF -DTALLOWICK_BENCH=OFF &&
        cmake --build "$build_dir" -j "${TALLOWICK_BUILD_JOBS:-$(nproc)}" &&
        rm -f "$build_dir"/tallowick_*.deb &&
        (cd "$build_dir" && cpack -G DEB)
} >> "$log" 2>&1 || fail
ls "$PWD/$build_dir"/tallowick_*.deb
