#!/usr/bin/env bash
# Builds every libFuzzer target with clang (ASan + UBSan) in one build folder and runs each
# for a short while on a copy of its seed corpus.
#   scripts/fuzz.sh [build-folder] [seconds-per-target]
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="${1:-$root/build-fuzz}"
seconds="${2:-15}"

"$root/scripts/install-deps.sh"
launcher=()
if command -v ccache >/dev/null 2>&1; then
    export CCACHE_BASEDIR="$root" CCACHE_NOHASHDIR=1
    launcher=(-DCMAKE_C_COMPILER_LAUNCHER=ccache -DCMAKE_CXX_COMPILER_LAUNCHER=ccache)
fi
CC=clang CXX=clang++ cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DORVANE_FUZZ=ON -DORVANE_WERROR=ON "${launcher[@]}"
cmake --build "$build" --parallel "$(nproc)" --target fuzz_all

export ASAN_OPTIONS="detect_leaks=1:abort_on_error=1"
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
failed=0
for seeds in "$root"/tests/fuzz/corpus/*/; do
    name="$(basename "$seeds")"
    mkdir -p "$work/$name"
    cp "$seeds"* "$work/$name/"
    log="$work/$name.log"
    if (cd "$work" && "$build/bin/fuzz_$name" -max_total_time="$seconds" -timeout=10 \
            -rss_limit_mb=2048 -print_final_stats=1 "$work/$name" >"$log" 2>&1); then
        runs="$(grep -m1 'stat::number_of_executed_units' "$log" | awk '{print $2}')"
        echo "fuzz_$name: ${runs:-?} runs, no finding"
    else
        echo "fuzz_$name: FAILED"
        tail -n 40 "$log"
        failed=1
    fi
done
exit "$failed"
