#!/usr/bin/env bash
# Installs what the build needs, builds build/tallowick and starts it. The first time, when
# no user file lies beside the program yet, it asks for the first administrator.
set -euo pipefail
cd "$(dirname "$0")"

bash tools/install-build-deps.sh
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo
cmake --build build

if [ ! -e build/password.mdb ] && [ -x build/tallowick-admin ]; then
    echo "No user file yet: create the first administrator."
    build/tallowick-admin init --file build/password.mdb
fi
exec build/tallowick
