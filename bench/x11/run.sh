#!/usr/bin/env bash
# usage: bench/x11/run.sh   (QX_BUILD_DIR=DIR: the tree whose programs run; QX_BENCH_STDERR=FILE keeps their complaints)
# The X11 back end against its anchors, on an Xvfb of its own; medians of 10, anchors in the same run.
#   first frame: spawn to `qxdev soui show`'s window line (a 1020 x 670 layout with text and images)
#                against x11_anchor --map (spawn to an empty window's first Expose); at most 12x.
#   idle: VmRSS 2 s after the first frame against x11_anchor --pango (one Cairo/Pango line, our
#         fonts.conf), at most 3x; CPU time in those 2 s at most 1 % of a core.
#   repaint: build/bin/x11_repaint_bench (Google Benchmark), a full present against a bare Cairo
#         copy (at most 1.5x) and one widget's present against it (at most 0.2x).
# Each program measured runs as the coprocess itself (exec), so its pid is the one read and stopped:
# a shell left between them kept the real program running after the script, on a dead display.
case "${1:-}" in -h | --help) sed -n '2,/^[^#]/s/^# \{0,1\}//p' "$0"; exit 0 ;; esac
set -euo pipefail
top=$(cd "$(dirname "$0")/../.." && pwd)
build=${QX_BUILD_DIR:-$top/build}
work=$(mktemp -d)
server=
trap '[ -n "$server" ] && kill "$server" 2>/dev/null; rm -rf "$work"' EXIT
# The programs' own complaints go to a file: the report stays readable.
exec 4>"${QX_BENCH_STDERR:-$work/stderr}"

cc -O2 -o "$work/x11_anchor" "$top/bench/x11/x11_anchor.c" $(pkg-config --cflags --libs x11 pangocairo)
"$build/bin/qxmachine" init "$work/machine" >/dev/null
export QX_MACHINE=$work/machine QX_BACKEND=x11

Xvfb -displayfd 5 -screen 0 1920x1080x24 -nolisten tcp 5>"$work/display" 2>/dev/null &
server=$!
until [ -s "$work/display" ]; do sleep 0.05; done
export DISPLAY=:$(cat "$work/display")

now() { date +%s%N; }
median() { sort -n | awk '{v[NR]=$1} END {print v[int((NR+1)/2)]}'; }

# Microseconds from spawn to the program's first line; the program is stopped after it.
first_line() {
  local t0 t1 line pid
  t0=$(now)
  coproc P { exec "$@" 2>&4; }
  pid=$P_PID  # bash forgets it once a program that ends after its line (the anchor) is reaped
  read -r line <&"${P[0]}"
  t1=$(now)
  kill "$pid" 2>/dev/null || true
  wait "$pid" 2>/dev/null || true
  echo $(((t1 - t0) / 1000))
}

show=("$build/bin/qxdev" soui show "$top/bench/x11/frame.xml")
for _ in $(seq 10); do first_line "${show[@]}"; done | median >"$work/ours"
for _ in $(seq 10); do first_line "$work/x11_anchor" --map; done | median >"$work/anchor"
echo "first frame: qxdev soui show $(cat "$work/ours") us, anchor $(cat "$work/anchor") us," \
  "ratio $(awk -v a="$(cat "$work/ours")" -v b="$(cat "$work/anchor")" 'BEGIN {printf "%.2f", a / b}') (at most 12)"

rss() { awk '/^VmRSS/ {print $2}' "/proc/$1/status"; }
cpu() { awk '{print $14 + $15}' "/proc/$1/stat"; }
idle() {
  local line before after pid
  coproc Q { exec "${show[@]}" 2>&4; }
  pid=$Q_PID
  read -r line <&"${Q[0]}"
  before=$(cpu "$pid")
  sleep 2
  after=$(cpu "$pid")
  echo "$(rss "$pid") $((after - before))"
  kill "$pid" 2>/dev/null || true
  wait "$pid" 2>/dev/null || true
}
pango() {
  local line pid
  coproc R { FONTCONFIG_FILE=$top/platform/soui/fonts/fonts.conf exec "$work/x11_anchor" --pango 2>&4; }
  pid=$R_PID
  read -r line <&"${R[0]}"
  rss "$pid"
  kill "$pid" 2>/dev/null || true
  wait "$pid" 2>/dev/null || true
}
for _ in $(seq 10); do idle; done >"$work/idle"
for _ in $(seq 10); do pango; done | median >"$work/pango"
ours_rss=$(cut -d' ' -f1 "$work/idle" | median)
ticks=$(cut -d' ' -f2 "$work/idle" | median)
hz=$(getconf CLK_TCK)
echo "idle: VmRSS ${ours_rss} kB, anchor $(cat "$work/pango") kB," \
  "ratio $(awk -v a="$ours_rss" -v b="$(cat "$work/pango")" 'BEGIN {printf "%.2f", a / b}') (at most 3);" \
  "CPU in 2 s $(awk -v t="$ticks" -v hz="$hz" 'BEGIN {printf "%.2f", 100 * t / hz / 2}') % of a core (at most 1)"

"$build/bin/x11_repaint_bench" --benchmark_repetitions=10 --benchmark_report_aggregates_only=true \
  --benchmark_color=false 2>&4 | grep -o 'repaint:.*'
