#!/usr/bin/env bash
# Builds and runs the maintenance benchmark: fills a copy of the delivered dbscan.mdb with
# 1,000,000 translations, then times our compaction and backup (copy, check, sync, rename)
# against `sqlite3 <file> "VACUUM INTO '<out>'"` on the same file, and prints the ratios.
#   bench/maintenance/run.sh [build-folder]
set -euo pipefail
root="$(cd "$(dirname "$0")/../.." && pwd)"
build="${1:-$root/build}"
if [ ! -f "$build/CMakeCache.txt" ]; then
    cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo
fi
cmake --build "$build" --target orvane_maintenance_bench -j2
"$build/bin/orvane_maintenance_bench"
