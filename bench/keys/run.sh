#!/usr/bin/env bash
# Builds and runs the keystroke benchmarks: on its own Xvfb and xterm target, the same texts
# typed with our backend, orvane-sendkeys and `xdotool type --delay 0`; then under its own
# headless sway into a native Wayland window, ours against `wtype`. Both print correct
# characters, rates and the ratios.
#   bench/keys/run.sh [build-folder]
set -euo pipefail
root="$(cd "$(dirname "$0")/../.." && pwd)"
build="${1:-$root/build}"
if [ ! -f "$build/CMakeCache.txt" ]; then
    cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo
fi
cmake --build "$build" --target orvane_keys_bench orvane_keys_wayland_bench orvane-sendkeys -j2
"$build/bin/orvane_keys_bench"
"$build/bin/orvane_keys_wayland_bench"
