#!/usr/bin/env bash
# Cross-compiles the Windows keystroke backend, the keystroke parser, orvane-sendkeys.exe and
# the QuickBooks SDK session manager with mingw-w64, warnings as errors. It cannot run here;
# it proves the Windows code builds. orvane-sendkeys.exe reads its command line with Qt Core:
# it is built against the cross-built Qt (qt-6.4.2-mingw64.tar.xz in shared/toolchains beside
# the project's folder, or WINQT_TARBALL), unpacked once into the build folder, and placed
# beside Qt6Core.dll and the mingw runtime DLLs it needs.
#   scripts/build-windows.sh [build-folder]
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
out="${1:-$root/build-mingw}"
cxx="${MINGW_CXX:-x86_64-w64-mingw32-g++}"
# Qt was built with the posix-threads compilers; what links it must use the same runtime.
qtcxx="${MINGW_QT_CXX:-x86_64-w64-mingw32-g++-posix}"
objdump="${MINGW_OBJDUMP:-x86_64-w64-mingw32-objdump}"

for tool in "$cxx" "$qtcxx" "$objdump"; do
    if ! command -v "$tool" >/dev/null 2>&1; then
        echo "build-windows: $tool not found (Debian packages g++-mingw-w64-x86-64-posix," \
             "binutils-mingw-w64-x86-64)" >&2
        exit 1
    fi
done
mkdir -p "$out/obj"

# The Qt tarball: shared/toolchains in the project's parent folder or one above it.
tarball="${WINQT_TARBALL:-}"
if [ -z "$tarball" ]; then
    dir="$root"
    while [ "$dir" != / ]; do
        dir="$(dirname "$dir")"
        if [ -f "$dir/shared/toolchains/qt-6.4.2-mingw64.tar.xz" ]; then
            tarball="$dir/shared/toolchains/qt-6.4.2-mingw64.tar.xz"
            break
        fi
    done
fi
qt="$out/qt-6.4.2-mingw64"
if [ ! -f "$qt/.unpacked" ]; then
    if [ -z "$tarball" ] || [ ! -f "$tarball" ]; then
        echo "build-windows: qt-6.4.2-mingw64.tar.xz not found in shared/toolchains above" \
             "$root (set WINQT_TARBALL)" >&2
        exit 1
    fi
    # Unpacked beside and moved into place, so that an interrupted run leaves no half a Qt.
    rm -rf "$qt" "$out/qt-unpacking"
    mkdir -p "$out/qt-unpacking"
    tar -xJf "$tarball" -C "$out/qt-unpacking"
    mv "$out/qt-unpacking/qt-6.4.2-mingw64" "$qt"
    rmdir "$out/qt-unpacking"
    touch "$qt/.unpacked"
fi

flags=(-std=c++20 -O2 -Wall -Wextra -Wpedantic -Wshadow -Wnon-virtual-dtor -Wcast-align
       -Woverloaded-virtual -Wformat=2 -Werror -DUNICODE -D_UNICODE -I"$root/src")
# The version the CMake build gives every program (orvane-sendkeys --version).
version="$(sed -n 's/^project(orvane VERSION \([0-9.]*\).*/\1/p' "$root/CMakeLists.txt")"
flags+=("-DORVANE_VERSION=\"$version\"")

# Everything of src/keys that is not X11: the parser, the action model, the planners and the
# backend interface (which picks the Windows backend), plus windows/; and the tool itself,
# against Qt Core (its headers as system headers: their warnings are not ours).
qtflags=(-isystem "$qt/include" -isystem "$qt/include/QtCore" -DQT_CORE_LIB -DQT_NO_DEBUG
         -DWIN32 -DWIN64 -D_WIN64 -DMINGW_HAS_SECURE_API=1 -D_ENABLE_EXTENDED_ALIGNED_STORAGE
         "-Wa,-mbig-obj")
sources=("$root"/src/keys/*.cpp "$root"/src/keys/windows/*.cpp "$root"/tools/sendkeys/main.cpp)
objects=()
for src in "${sources[@]}"; do
    rel="${src#"$root"/}"
    obj="$out/obj/${rel//\//_}.o"
    "$qtcxx" "${flags[@]}" "${qtflags[@]}" -c "$src" -o "$obj"
    objects+=("$obj")
done
exe="$out/orvane-sendkeys.exe"
"$qtcxx" -o "$exe" "${objects[@]}" -L"$qt/lib" -lQt6Core -luser32

# Beside the .exe: every DLL it loads that Qt or the mingw runtime provides, and theirs in
# turn (the others are Windows' own).
needed=("$exe")
copied=" "
while [ "${#needed[@]}" -gt 0 ]; do
    file="${needed[0]}"
    needed=("${needed[@]:1}")
    while read -r dll; do
        case "$copied" in *" $dll "*) continue ;; esac
        found=""
        if [ -f "$qt/bin/$dll" ]; then
            found="$qt/bin/$dll"
        else
            candidate="$("$qtcxx" -print-file-name="$dll")"
            if [ -f "$candidate" ]; then
                found="$candidate"
            fi
        fi
        if [ -n "$found" ]; then
            cp -f "$found" "$out/$dll"
            copied+="$dll "
            needed+=("$out/$dll")
        fi
    done < <("$objdump" -p "$file" | sed -n 's/^[[:space:]]*DLL Name: //p')
done
for dll in Qt6Core.dll libstdc++-6.dll libgcc_s_seh-1.dll libwinpthread-1.dll; do
    if [ ! -f "$out/$dll" ]; then
        echo "build-windows: $dll was not found for orvane-sendkeys.exe" >&2
        exit 1
    fi
done
echo "build-windows: $exe (with$copied)"

# The QuickBooks SDK's session manager over COM: compiled, and linked into a library to
# show that it resolves against the Windows libraries.
qb="$root/src/mapping/quickbooks/windows/QbComSession.cpp"
"$cxx" "${flags[@]}" -c "$qb" -o "$out/obj/QbComSession.o"
"$cxx" -shared -static -o "$out/qbcom.dll" "$out/obj/QbComSession.o" -lole32 -loleaut32 -luuid
echo "build-windows: $out/qbcom.dll"
