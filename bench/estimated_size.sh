#!/usr/bin/env bash
# usage: bench/estimated_size.sh
# The "EstimatedSize" walk of the first start (its own time, as qxdev measures it) over a program folder of 20,000 files in 100
# subfolders (`qxdev start size`), against `du -sb --apparent-size` of the same host folder; three
# runs each in turns, medians in seconds. Prints: files=... bytes=... walk_s=... du_s=...
# ratio=walk_s/du_s (target 3.0 or less).
case "${1:-}" in -h | --help) sed -n '2,/^[^#]/s/^# \{0,1\}//p' "$0"; exit 0 ;; esac
set -euo pipefail
bin="$(cd "$(dirname "$0")/.." && pwd)/build/bin"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT

"$bin/qxmachine" init "$work/m" > /dev/null
export QX_MACHINE="$work/m"
prog="$work/m/prog"
for d in $(seq 1 100); do
  mkdir -p "$prog/sub$d"
  for f in $(seq 1 200); do printf '%*s' $((d * 7 + f)) '' > "$prog/sub$d/f$f.bin"; done
done
"$bin/qxmachine" set "$work/m" mounts '[{"path": "C:\\Apps\\Bench", "target": "prog"}]' > /dev/null

seconds() {  # runs the command, prints its wall time
  local start end
  start=$(date +%s.%N)
  "$@" > "$work/out.txt"
  end=$(date +%s.%N)
  awk -v s="$start" -v e="$end" 'BEGIN { printf "%.3f\n", e - s }'
}
median() { printf '%s\n' "$@" | sort -g | sed -n 2p; }

walk=() du=()
for _ in 1 2 3; do
  "$bin/qxdev" start size 'C:\Apps\Bench' --seconds > "$work/out.txt" 2> "$work/walk.txt"
  walk+=("$(sed -n 's/^seconds //p' "$work/walk.txt")")
  bytes=$(cat "$work/out.txt")
  du+=("$(seconds du -sb --apparent-size "$prog")")
done
files=$(find "$prog" -type f | wc -l)
expected=$(find "$prog" -type f -printf '%s\n' | awk '{ s += $1 } END { print s }')
[ "$bytes" = "$expected" ] || { echo "walk counted $bytes bytes, find $expected" >&2; exit 1; }
walk_s=$(median "${walk[@]}")
du_s=$(median "${du[@]}")
awk -v f="$files" -v b="$bytes" -v w="$walk_s" -v d="$du_s" \
  'BEGIN { printf "files=%d bytes=%d walk_s=%s du_s=%s ratio=%.2f\n", f, b, w, d, w / d }'
