#!/usr/bin/env bash
# Builds the Debian package: a Release build of the program and tallowick-admin alone, with
# Debian's hardening flags, laid out for /usr, then cpack -G DEB. Prints the package's path.
set -euo pipefail
cd "$(dirname "$0")/.."

build_dir=${TALLOWICK_PACKAGE_BUILD_DIR:-build-package}
cmake -S . -B "$build_dir" -G Ninja -DCMAKE_BUILD_TYPE=Release -DCMAKE_INSTALL_PREFIX=/usr \
    -DTALLOWICK_PACKAGE=ON -DTALLOWICK_TESTS=OFF -DTALLOWICK_BENCH=OFF > /dev/null
cmake --build "$build_dir" -j "${TALLOWICK_BUILD_JOBS:-$(nproc)}"
rm -f "$build_dir"/tallowick_*.deb
(cd "$build_dir" && cpack -G DEB > /dev/null)
ls "$PWD/$build_dir"/tallowick_*.deb
