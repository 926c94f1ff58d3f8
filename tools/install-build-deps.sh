#!/usr/bin/env bash
# Installs what the build, the tests and the benchmarks need from Debian 12's packages.
# Runs as root, or through sudo for anyone else; non-interactive.
set -euo pipefail

packages=(
    cmake ninja-build g++ pkg-config
    qt6-base-dev libgl-dev libxcb1-dev libfontconfig-dev
    libsqlite3-dev sqlite3
    libpq-dev postgresql
    googletest libgtest-dev libgmock-dev libbenchmark-dev
    mdbtools mdbtools-dev
    clang libclang-rt-14-dev
    xvfb xdotool x11-utils dbus-daemon dbus-x11 at-spi2-core python3 python3-pyatspi imagemagick desktop-file-utils
    fonts-dejavu-core
    locales
)

if [ "$(id -u)" -eq 0 ]; then
    as_root=()
else
    as_root=(sudo)
fi

missing=()
for package in "${packages[@]}"; do
    dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q 'install ok installed' || missing+=("$package")
done
if [ "${#missing[@]}" -gt 0 ]; then
    # CI has updated the lists once already.
    if [ "${TALLOWICK_APT_UPDATED:-0}" != 1 ]; then
        "${as_root[@]}" env DEBIAN_FRONTEND=noninteractive apt-get update -q
    fi
    "${as_root[@]}" env DEBIAN_FRONTEND=noninteractive apt-get install -y -q --no-install-recommends "${missing[@]}"
fi
