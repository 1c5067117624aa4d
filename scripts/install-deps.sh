#!/usr/bin/env bash
# Installs, from Debian's archive, whatever the build and the tests need and this
# machine lacks. Safe to run again: it installs nothing that is already there.
set -euo pipefail

packages=(
    build-essential cmake ninja-build pkg-config
    qt6-base-dev qt6-serialport-dev qt6-qpa-plugins libgl-dev
    libsqlite3-dev sqlite3
    libx11-dev libxtst-dev libxkbcommon-dev
    libgtest-dev libgmock-dev googletest libbenchmark-dev
    clang-format clang libclang-rt-14-dev
    g++-mingw-w64-x86-64
    xvfb xauth x11-xkb-utils xkb-data xterm xfonts-base xdotool x11-utils
    dbus-daemon libglib2.0-bin at-spi2-core
    libwayland-dev libwayland-bin wayland-protocols sway foot wtype
    ccache
    qt6-svg-dev dpkg-dev lintian desktop-file-utils appstream
    libpq-dev postgresql postgresql-contrib
)

missing=()
for p in "${packages[@]}"; do
    if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q '^install ok installed$'; then
        missing+=("$p")
    fi
done

if [ ${#missing[@]} -eq 0 ]; then
    exit 0
fi

echo "Installing: ${missing[*]}"
SUDO=""
if [ "$(id -u)" -ne 0 ]; then
    SUDO="sudo"
fi
export DEBIAN_FRONTEND=noninteractive
$SUDO apt-get update -qq
$SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}"
