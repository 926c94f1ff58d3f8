#!/usr/bin/env bash
# Installs from Debian 12's packages what a build needs: "program" for the program and
# tallowick-admin alone, "tests" (the default) for those plus the tests, the benchmarks and the
# package check. "--list SET" prints the packages of a set and installs nothing.
# Runs as root, or through sudo for anyone else; non-interactive.
set -euo pipefail

program_packages=(
    cmake ninja-build g++ pkg-config
    qt6-base-dev libgl-dev libfontconfig-dev
    libsqlite3-dev libpq-dev mdbtools-dev
    fonts-dejavu-core fonts-liberation2
)
test_packages=(
    "${program_packages[@]}"
    sqlite3 postgresql openssl libxcb1-dev
    googletest libgtest-dev libgmock-dev libbenchmark-dev
    mdbtools
    clang libclang-rt-14-dev
    xvfb xdotool x11-utils dbus-daemon dbus-x11 at-spi2-core python3 python3-pyatspi imagemagick desktop-file-utils
    dpkg-dev lintian appstream librsvg2-bin
    locales
)

list_only=0
if [ "${1:-}" = --list ]; then
    list_only=1
    shift
fi
case "${1:-tests}" in
    program) packages=("${program_packages[@]}") ;;
    tests) packages=("${test_packages[@]}") ;;
    *) echo "usage: $0 [--list] [program|tests]" >&2; exit 2 ;;
esac
if [ "$list_only" = 1 ]; then
    echo "${packages[*]}"
    exit 0
fi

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
