#!/usr/bin/env bash
# Start-up time to the main window and idle memory of orvane, against a bare Qt window
# (orvane-bench-hello) measured in the same run on the same private X server.
#   bench/app/startup.sh [build-folder] [runs]
# The program's three-second splash is subtracted from its start-up time. Each run starts
# from a fresh copy of the portable folder (automatic start off, so no port is needed).
set -euo pipefail
root="$(cd "$(dirname "$0")/../.." && pwd)"
build="${1:-$root/build}"
runs="${2:-5}"
splash_ms=3000
bin="$build/bin"

for tool in Xvfb xdotool; do
    command -v "$tool" >/dev/null || { echo "missing $tool (scripts/install-deps.sh)" >&2; exit 1; }
done
for f in orvane orvane-bench-hello dbscan.mdb accsys.mdb CmdKeys.mdb; do
    [ -e "$bin/$f" ] || { echo "missing $bin/$f: build orvane, orvane_databases and orvane-bench-hello" >&2; exit 1; }
done

work="$(mktemp -d)"
xvfb_pid=""
app_pid=""
cleanup() {
    [ -n "$app_pid" ] && kill "$app_pid" 2>/dev/null || true
    [ -n "$xvfb_pid" ] && kill "$xvfb_pid" 2>/dev/null || true
    rm -rf "$work"
}
trap cleanup EXIT

# A private display; Xvfb writes its number when it is ready.
exec 3> "$work/display"
Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp >/dev/null 2>&1 &
xvfb_pid=$!
exec 3>&-
for _ in $(seq 100); do
    [ -s "$work/display" ] && break
    sleep 0.05
done
export DISPLAY=":$(head -n1 "$work/display")"
export QT_QPA_PLATFORM=xcb
unset WAYLAND_DISPLAY XDG_SESSION_TYPE

now_ms() { echo $(( $(date +%s%N) / 1000000 )); }

# Starts a program, waits for its window, prints "<ms to window> <idle RSS kB>".
measure() {
    local caption="$1"; shift
    local start end rss
    start=$(now_ms)
    "$@" >/dev/null 2>&1 &
    app_pid=$!
    until xdotool search --onlyvisible --name "$caption" >/dev/null 2>&1; do
        if ! kill -0 "$app_pid" 2>/dev/null; then
            echo "program ended before its window appeared" >&2
            exit 1
        fi
        if [ $(( $(now_ms) - start )) -gt 30000 ]; then
            echo "no window \"$caption\" within 30 s" >&2
            exit 1
        fi
        sleep 0.005
    done
    end=$(now_ms)
    sleep 5
    rss=$(awk '/^VmRSS:/ { print $2 }' "/proc/$app_pid/status")
    kill "$app_pid"
    wait "$app_pid" 2>/dev/null || true
    app_pid=""
    echo "$(( end - start )) $rss"
}

median() { sort -n | awk '{ v[NR] = $1 } END { if (NR % 2) print v[(NR + 1) / 2]; else print int((v[NR / 2] + v[NR / 2 + 1]) / 2) }'; }

: > "$work/orvane"
: > "$work/hello"
for i in $(seq "$runs"); do
    folder="$work/run$i"
    mkdir "$folder"
    cp "$bin/orvane" "$bin/dbscan.mdb" "$bin/accsys.mdb" "$bin/CmdKeys.mdb" "$folder/"
    read -r ms rss < <(measure '^Velmora Translator $' "$folder/orvane")
    echo "$(( ms - splash_ms )) $rss" >> "$work/orvane"
    read -r ms rss < <(measure '^Bench Hello $' "$bin/orvane-bench-hello")
    echo "$ms $rss" >> "$work/hello"
done

o_ms=$(cut -d' ' -f1 "$work/orvane" | median)
o_rss=$(cut -d' ' -f2 "$work/orvane" | median)
h_ms=$(cut -d' ' -f1 "$work/hello" | median)
h_rss=$(cut -d' ' -f2 "$work/hello" | median)
ratio() { awk -v a="$1" -v b="$2" 'BEGIN { if (b > 0) printf "%.2f", a / b; else print "n/a" }'; }

echo "Start-up to the main window ($runs runs, median; orvane without its ${splash_ms} ms splash)"
printf '  %-22s %6s ms\n' "orvane" "$o_ms" "bare Qt window" "$h_ms"
echo "  ratio orvane / bare Qt: $(ratio "$o_ms" "$h_ms")"
echo "Idle resident memory 5 s after the window appeared (median)"
printf '  %-22s %6s kB\n' "orvane" "$o_rss" "bare Qt window" "$h_rss"
echo "  ratio orvane / bare Qt: $(ratio "$o_rss" "$h_rss")"
