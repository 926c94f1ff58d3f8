#!/usr/bin/env bash
# Installs what the program's build needs, builds build/tallowick and build/tallowick-admin
# (no tests) and starts the program. The first time, when no user file lies beside the program
# yet, it asks for the first administrator.
set -euo pipefail
cd "$(dirname "$0")"

echo "run.sh installs, where missing: $(bash tools/install-build-deps.sh --list program)"
bash tools/install-build-deps.sh program
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTALLOWICK_TESTS=OFF > /dev/null
cmake --build build

if [ ! -e build/password.mdb ] && [ -x build/tallowick-admin ]; then
    echo "No user file yet: create the first administrator."
    build/tallowick-admin init --file build/password.mdb
fi
exec build/tallowick
