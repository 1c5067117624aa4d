#!/usr/bin/env bash
# Cross-compiles the Windows keystroke backend, the keystroke parser, orvane-sendkeys.exe and
# the QuickBooks SDK session manager with mingw-w64, warnings as errors. It cannot run here;
# it proves the Windows code builds.
#   scripts/build-windows.sh [build-folder]
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
out="${1:-$root/build-mingw}"
cxx="${MINGW_CXX:-x86_64-w64-mingw32-g++}"

if ! command -v "$cxx" >/dev/null 2>&1; then
    echo "build-windows: $cxx not found (Debian package g++-mingw-w64-x86-64)" >&2
    exit 1
fi
mkdir -p "$out/obj"

flags=(-std=c++20 -O2 -Wall -Wextra -Wpedantic -Wshadow -Wnon-virtual-dtor -Wcast-align
       -Woverloaded-virtual -Wformat=2 -Werror -DUNICODE -D_UNICODE -I"$root/src")
# The version the CMake build gives every program (orvane-sendkeys --version).
version="$(sed -n 's/^project(orvane VERSION \([0-9.]*\).*/\1/p' "$root/CMakeLists.txt")"
flags+=("-DORVANE_VERSION=\"$version\"")

# Everything of src/keys that is not X11: the parser, the action model, the planners and the
# backend interface (which picks the Windows backend), plus windows/.
sources=("$root"/src/keys/*.cpp "$root"/src/keys/windows/*.cpp "$root"/tools/sendkeys/main.cpp)
objects=()
for src in "${sources[@]}"; do
    rel="${src#"$root"/}"
    obj="$out/obj/${rel//\//_}.o"
    "$cxx" "${flags[@]}" -c "$src" -o "$obj"
    objects+=("$obj")
done
"$cxx" -static -o "$out/orvane-sendkeys.exe" "${objects[@]}" -luser32
echo "build-windows: $out/orvane-sendkeys.exe"

# The QuickBooks SDK's session manager over COM: compiled, and linked into a library to
# show that it resolves against the Windows libraries.
qb="$root/src/mapping/quickbooks/windows/QbComSession.cpp"
"$cxx" "${flags[@]}" -c "$qb" -o "$out/obj/QbComSession.o"
"$cxx" -shared -static -o "$out/qbcom.dll" "$out/obj/QbComSession.o" -lole32 -loleaut32 -luuid
echo "build-windows: $out/qbcom.dll"
