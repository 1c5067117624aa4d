#!/usr/bin/env bash
# Builds and runs the keystroke benchmark: starts its own Xvfb and xterm target, types the
# same texts with our backend, orvane-sendkeys and `xdotool type --delay 0`, and prints
# correct characters, rates and ours/xdotool ratios.
#   bench/keys/run.sh [build-folder]
set -euo pipefail
root="$(cd "$(dirname "$0")/../.." && pwd)"
build="${1:-$root/build}"
if [ ! -f "$build/CMakeCache.txt" ]; then
    cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo
fi
cmake --build "$build" --target orvane_keys_bench orvane-sendkeys -j2
"$build/bin/orvane_keys_bench"
