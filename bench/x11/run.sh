#!/usr/bin/env bash
# usage: bench/x11/run.sh   (QX_BUILD_DIR=DIR: the tree whose programs run; QX_BENCH_STDERR=FILE keeps their complaints)
# The X11 back end against its anchors, on an Xvfb of its own; medians of 10, anchors in the same run.
#   first frame: spawn to `qxdev soui show`'s window line (a 1020 x 670 layout with text and images)
#                against x11_anchor --map (spawn to an empty window's first Expose); at most 12x.
#   idle: VmRSS 2 s after the first frame against x11_anchor --pango (one Cairo/Pango line, our
#         fonts.conf), at most 3x; CPU time in those 2 s at most 1 % of a core.
#   program: QXReNewSystem.exe from spawn to its main window's first frame (QX_FRAME_LOG) against
#         `qxdev soui show` of an empty 1020 x 670 layout to its first frame, at most 5x; VmRSS 10 s
#         after the first frame at most 4x the layout's; CPU in the 2 s after that at most 2 % of a core.
#   repaint: build/bin/x11_repaint_bench (Google Benchmark), a full present against a bare Cairo
#         copy (at most 1.5x) and one widget's present against it (at most 0.2x); then the CPU per
#         second of a page whose only change is a spinner.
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

# The program on an installed machine without a server, against an empty layout of its size: "SPAWN
# FRAME RSS TICKS" per run, times in microseconds of the monotonic clock the frame log uses.
mono() { python3 -c 'import time; print(time.monotonic_ns())'; }
printf '<SOUI width="1020" height="670"><root/></SOUI>\n' >"$work/empty.xml"
"$build/bin/qxmachine" install "$work/machine" >/dev/null
program_run() {
  local class=$1 t0 frame pid before
  shift
  rm -f "$work/frames"
  t0=$(mono)
  QX_FRAME_LOG=$work/frames "$@" >/dev/null 2>&4 &
  pid=$!
  for _ in $(seq 600); do
    # Until the first frame the log is not there and awk fails: not an error of the run.
    frame=$(awk -v c="$class" 'c == "" || $2 == c {print $1; exit}' "$work/frames" 2>/dev/null || true)
    [ -n "$frame" ] && break
    sleep 0.05
  done
  sleep 10
  before=$(cpu "$pid")
  sleep 2
  echo "$(((frame - t0) / 1000)) $(rss "$pid") $(($(cpu "$pid") - before))"
  kill "$pid" 2>/dev/null || true
  wait "$pid" 2>/dev/null || true
}
for _ in $(seq 3); do program_run MainClsQXSysReNew "$build/bin/QXReNewSystem.exe"; done >"$work/program"
for _ in $(seq 3); do program_run "" "$build/bin/qxdev" soui show "$work/empty.xml"; done >"$work/empty"
col() { cut -d' ' -f"$1" "$2" | median; }
echo "program: first frame $(col 1 "$work/program") us, empty layout $(col 1 "$work/empty") us," \
  "ratio $(awk -v a="$(col 1 "$work/program")" -v b="$(col 1 "$work/empty")" 'BEGIN {printf "%.2f", a / b}') (at most 5);" \
  "VmRSS $(col 2 "$work/program") kB, ratio" \
  "$(awk -v a="$(col 2 "$work/program")" -v b="$(col 2 "$work/empty")" 'BEGIN {printf "%.2f", a / b}') (at most 4);" \
  "CPU $(awk -v t="$(col 3 "$work/program")" -v hz="$hz" 'BEGIN {printf "%.2f", 100 * t / hz / 2}') % of a core (at most 2)"

"$build/bin/x11_repaint_bench" --benchmark_repetitions=10 --benchmark_report_aggregates_only=true \
  --benchmark_color=false 2>&4 | grep -o 'repaint:.*\|spinner page:.*'
