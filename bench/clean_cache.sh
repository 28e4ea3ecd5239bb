#!/usr/bin/env bash
# usage: bench/clean_cache.sh   (QX_BUILD_DIR=DIR: the tree whose programs run)
# The cache cleaner (`qxdev main dialog clean`, the whole program's run) over a D: cache of 20,000
# files in 100 subfolders, against `du -sb; rm -rf; du -sb` of a copy of the same host folder; three
# runs each in turns, medians in seconds. Prints: files=... bytes=... clean_s=... shell_s=...
# ratio=clean_s/shell_s (target 2.0 or less).
case "${1:-}" in -h | --help) sed -n '2,/^[^#]/s/^# \{0,1\}//p' "$0"; exit 0 ;; esac
set -euo pipefail
bin="${QX_BUILD_DIR:-$(cd "$(dirname "$0")/.." && pwd)/build}/bin"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT

"$bin/qxmachine" init "$work/m" > /dev/null
export QX_MACHINE="$work/m"
template="$work/template"
for d in $(seq 1 100); do
  mkdir -p "$template/sub$d"
  for f in $(seq 1 200); do printf '%*s' $((d * 7 + f)) '' > "$template/sub$d/f$f.bin"; done
done
cache="$work/m/drives/D/\$\$QXReNewSystem\$\$"
mkdir -p "$work/m/drives/D"
"$bin/qxmachine" set "$work/m" drives.D.type fixed > /dev/null
bytes=$(find "$template" -type f -printf '%s\n' | awk '{ s += $1 } END { print s }')
files=$(find "$template" -type f | wc -l)

seconds() {  # runs the command, prints its wall time
  local start end
  start=$(date +%s.%N)
  "$@" > "$work/out.txt"
  end=$(date +%s.%N)
  awk -v s="$start" -v e="$end" 'BEGIN { printf "%.3f\n", e - s }'
}
median() { printf '%s\n' "$@" | sort -g | sed -n 2p; }
shell_clean() { du -sb "$1" && rm -rf "$1" && du -sb "$1" 2> /dev/null || true; }

clean=() shell=()
for _ in 1 2 3; do
  cp -a "$template" "$cache"
  clean+=("$(seconds "$bin/qxdev" main dialog clean)")
  grep -q "^end 1 freed=$bytes " "$work/out.txt" || { echo "cleaner: $(cat "$work/out.txt"), expected $bytes" >&2; exit 1; }
  cp -a "$template" "$work/copy"
  shell+=("$(seconds shell_clean "$work/copy")")
done
clean_s=$(median "${clean[@]}")
shell_s=$(median "${shell[@]}")
awk -v f="$files" -v b="$bytes" -v c="$clean_s" -v s="$shell_s" \
  'BEGIN { printf "files=%d bytes=%d clean_s=%s shell_s=%s ratio=%.2f\n", f, b, c, s, c / s }'
