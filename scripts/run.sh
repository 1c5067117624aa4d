#!/usr/bin/env bash
# Installs what is missing, builds the program and its delivered databases, and starts
# orvane from the portable build folder (build/bin: the program beside dbscan.mdb,
# accsys.mdb and CmdKeys.mdb).
#   scripts/run.sh [build-folder]
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="${1:-$root/build}"

"$root/scripts/install-deps.sh"
if [ ! -f "$build/CMakeCache.txt" ]; then
    cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo
fi
cmake --build "$build" --parallel "$(nproc)" --target orvane orvane_databases

if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; then
    echo "No desktop session (neither DISPLAY nor WAYLAND_DISPLAY is set): orvane needs one." >&2
    exit 1
fi
exec "$build/bin/orvane"
