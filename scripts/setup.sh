#!/usr/bin/env bash
# Installs what is missing (Debian/Ubuntu through apt-get, macOS through Homebrew), then configures
# and builds Lentara into build/ with the staged tool directory build/stage/:
#   scripts/setup.sh run|test [cmake options...]
# "run" installs what building and running the program needs; "test" adds what the tests need
# (GoogleTest, the virtual X server, its input tool, a window manager and its control tool, Python
# for a window manager's close message, clang for the fuzz targets).
set -euo pipefail
cd "$(dirname "$0")/.."

purpose="${1:-}"
case "$purpose" in
    run | test) shift ;;
    *)
        echo "usage: scripts/setup.sh run|test [cmake options...]" >&2
        exit 2
        ;;
esac

install_debian() {
    local wanted=(cmake g++ make pkg-config qt6-base-dev libgl1-mesa-dev libimage-exiftool-perl
                  dcraw fonts-dejavu-core liblensfun-dev liblensfun-data-v1)
    [ "$purpose" = test ] &&
        wanted+=(libgtest-dev xvfb xdotool procps clang libclang-rt-dev openbox wmctrl python3)
    local missing=()
    for package in "${wanted[@]}"; do
        dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q "install ok installed" ||
            missing+=("$package")
    done
    [ ${#missing[@]} -eq 0 ] && return 0
    local sudo=""
    [ "$(id -u)" -ne 0 ] && sudo="sudo"
    echo "Installing: ${missing[*]}"
    $sudo apt-get update -q
    DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -q --no-install-recommends "${missing[@]}" </dev/null
}

install_macos() {
    local wanted=(cmake pkgconf qt exiftool dcraw lensfun)
    [ "$purpose" = test ] && wanted+=(googletest)
    for formula in "${wanted[@]}"; do
        brew list --formula "$formula" >/dev/null 2>&1 || brew install "$formula" </dev/null
    done
}

if command -v apt-get >/dev/null 2>&1; then
    install_debian
elif command -v brew >/dev/null 2>&1; then
    install_macos
else
    echo "Neither apt-get nor Homebrew found: install CMake, Qt 6, GoogleTest, exiftool, dcraw and lensfun (library and database) by hand." >&2
fi

build_dir="${LENTARA_BUILD_DIR:-build}"
extra=()
[ "$(uname)" = "Darwin" ] && extra+=("-DCMAKE_PREFIX_PATH=$(brew --prefix qt)")
cmake -S . -B "$build_dir" -DCMAKE_BUILD_TYPE=RelWithDebInfo "${extra[@]}" "$@"
jobs=$(getconf _NPROCESSORS_ONLN 2>/dev/null || echo 2)
cmake --build "$build_dir" -j"$jobs"
