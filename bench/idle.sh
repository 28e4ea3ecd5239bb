#!/usr/bin/env bash
# usage: bench/idle.sh   (QX_BUILD_DIR=DIR: that tree; QX_BENCH_SERVER_DATA=DIR: server data made
#                         before by maker-server/make-data.sh, else made here)
# The program left alone, as scripts/run starts it (the maker's server, qx-desktop, an installed
# machine) on an Xvfb of its own with openbox: 15 s after its first frame, for 5 s shown and then
# 5 s minimised, its CPU time as a share of a core, the context switches of all its threads and of
# the UI thread alone (each one a wake-up), then for 5 s more under strace its futex calls. The goal:
# at most 0.2 % of a core and no wake-ups of the UI thread while nothing changes.
case "${1:-}" in -h | --help) sed -n '2,/^[^#]/s/^# \{0,1\}//p' "$0"; exit 0 ;; esac
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
build=${QX_BUILD_DIR:-$top/build}
work=$(mktemp -d -t qxidle-XXXXXX)
pids=()
stop() {
  for ((i = ${#pids[@]} - 1; i >= 0; i--)); do kill "${pids[i]}" 2>/dev/null && wait "${pids[i]}" 2>/dev/null || true; done
  rm -rf "$work"
}
trap stop EXIT

data=${QX_BENCH_SERVER_DATA:-}
if [ -z "$data" ]; then
  data=$work/server
  QX_BUILD_DIR=$build "$top/maker-server/make-data.sh" "$data" >/dev/null
  sed -i 's/"LatestVersion":"351"/"LatestVersion":"350"/' "$data/config.json"
fi

Xvfb -displayfd 5 -screen 0 1920x1080x24 -nolisten tcp 5>"$work/display" 2>/dev/null &
pids+=($!)
until [ -s "$work/display" ]; do sleep 0.05; done
export DISPLAY=:$(cat "$work/display")
openbox >/dev/null 2>&1 &
pids+=($!)

"$build/bin/maker-server" --data "$data" --listen 127.0.0.1:0 --http 127.0.0.1:0 >"$work/server" &
pids+=($!)
for _ in $(seq 100); do grep -q '^http ' "$work/server" 2>/dev/null && break; sleep 0.1; done
machine=$work/machine
"$build/bin/qxmachine" init "$machine" >/dev/null
"$build/bin/qxmachine" install "$machine" --server "$(sed -n 's/^listening //p' "$work/server")" \
  --server-data "$data" --probe "$(sed -n 's/^http //p' "$work/server")" --program >/dev/null
export QX_MACHINE=$machine QX_BACKEND=x11
"$build/bin/qx-desktop" >"$work/desktop" &
pids+=($!)
for _ in $(seq 100); do grep -q 'desktop ready' "$work/desktop" 2>/dev/null && break; sleep 0.1; done

QX_FRAME_LOG=$work/frames "$build/bin/QXReNewSystem.exe" >/dev/null 2>&1 &
program=$!
pids+=("$program")
for _ in $(seq 600); do grep -q MainClsQXSysReNew "$work/frames" 2>/dev/null && break; sleep 0.1; done
sleep 15

ticks() { awk '{print $14 + $15}' "/proc/$program/stat"; }
# Voluntary and involuntary context switches of every thread of the program, or of the UI thread.
switches() { cat /proc/"$program"/task/*/status 2>/dev/null | awk '/ctxt_switches/ {n += $2} END {print n + 0}'; }
ui_switches() { awk '/ctxt_switches/ {n += $2} END {print n + 0}' "/proc/$program/task/$program/status"; }
hz=$(getconf CLK_TCK)
measure() {
  local t0 a0 u0
  t0=$(ticks) a0=$(switches) u0=$(ui_switches)
  sleep 5
  echo "idle $1: CPU $(awk -v t="$(($(ticks) - t0))" -v hz="$hz" 'BEGIN {printf "%.2f", 100 * t / hz / 5}') % of a core," \
    "context switches in 5 s $(($(switches) - a0)) (UI thread $(($(ui_switches) - u0)))"
  timeout -s INT 5 strace -f -c -e trace=futex -p "$program" -o "$work/strace" >/dev/null 2>&1 || true
  echo "idle $1: futex calls in 5 s under strace $(awk '$NF == "futex" {print $4}' "$work/strace" | head -1)"
}
measure shown
window=$(xdotool search --class MainClsQXSysReNew 2>/dev/null | head -1 || true)
[ -n "$window" ] && xdotool windowminimize "$window" || echo "idle: no main window found to minimise" >&2
sleep 2
measure minimised
