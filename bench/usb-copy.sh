#!/usr/bin/env bash
# usage: bench/usb-copy.sh   (QX_BUILD_DIR=DIR: the tree whose programs run; QX_BENCH_SIZE=BYTES: the
# big file's size, 1 GiB by default)
# The USB build's copies onto a 3 GiB FAT32 stick of the machine: a big file by `qxdev udisk copy`
# (CopyFileExW, unbuffered) and the installed program folder by `qxdev udisk copy` (the shell's copy),
# against `mcopy` (`-s` for the folder) into a host image of the same layout and `cp` between host
# folders; three runs each in turn, each onto a freshly formatted stick, medians in seconds. Prints
# copy_vs_mcopy and tree_vs_mcopy (mcopy_s / ours_s, target 1.0 or more) and copy_vs_cp (cp_s /
# ours_s, target 0.5 or more).
case "${1:-}" in -h | --help) sed -n '2,/^[^#]/s/^# \{0,1\}//p' "$0"; exit 0 ;; esac
set -euo pipefail
bin="${QX_BUILD_DIR:-$(cd "$(dirname "$0")/.." && pwd)/build}/bin"
size="${QX_BENCH_SIZE:-1073741824}"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
export MTOOLS_SKIP_CHECK=1 QX_MACHINE="$work/m"

"$bin/qxmachine" init "$QX_MACHINE" > /dev/null
"$bin/qxmachine" install "$QX_MACHINE" --program > /dev/null
"$bin/qxmachine" disk add "$QX_MACHINE" --size 3G --removable --bus usb > /dev/null
stick="$QX_MACHINE/disks/disk1.img" twin="$work/twin.img"
truncate -s 3G "$twin"
for image in "$stick" "$twin"; do echo 'start=2048, type=c' | sfdisk -q "$image"; done
# The program folder as the machine names it: the drive folder holding QXReNewSystem.exe.
exe=$(cd "$QX_MACHINE/drives" && find . -name QXReNewSystem.exe | head -1)
[ -n "$exe" ] || { echo "no installed program folder" >&2; exit 1; }
folder=$(dirname "${exe#./}")
program="${folder%%/*}:\\$(printf '%s' "${folder#*/}" | tr / '\\')"
host_program="$QX_MACHINE/drives/$folder"
head -c "$size" /dev/urandom > "$QX_MACHINE/drives/C/big.bin"

fresh() {  # formats both sticks anew and letters the machine's E
  mkfs.fat -F 32 --offset 2048 "$stick" > /dev/null
  mkfs.fat -F 32 --offset 2048 "$twin" > /dev/null
  "$bin/qxmachine" disk rescan "$QX_MACHINE" 1 > /dev/null
  "$bin/qxmachine" disk letter "$QX_MACHINE" 1 1 E > /dev/null
  rm -rf "$work/cp" && mkdir -p "$work/cp"
}
seconds() {  # runs the command, prints its wall time
  local start end
  start=$(date +%s.%N)
  "$@" > "$work/out.txt"
  end=$(date +%s.%N)
  awk -v s="$start" -v e="$end" 'BEGIN { printf "%.3f\n", e - s }'
}
median() { printf '%s\n' "$@" | sort -g | sed -n 2p; }
ours() {
  "$bin/qxdev" udisk copy "$1" "$2"
  grep -q '^copied=' "$work/out.txt"
}

copy=() mcopy_file=() cp_file=() tree=() mcopy_tree=()
for _ in 1 2 3; do
  fresh
  copy+=("$(seconds ours 'C:\big.bin' 'E:\big.bin')")
  mcopy_file+=("$(seconds mcopy -i "$twin@@1048576" "$QX_MACHINE/drives/C/big.bin" ::/big.bin)")
  cp_file+=("$(seconds cp "$QX_MACHINE/drives/C/big.bin" "$work/cp/big.bin")")
  tree+=("$(seconds ours "$program" 'E:\main')")
  mcopy_tree+=("$(seconds mcopy -s -i "$twin@@1048576" "$host_program" ::/main)")
done
awk -v c="$(median "${copy[@]}")" -v mf="$(median "${mcopy_file[@]}")" -v cf="$(median "${cp_file[@]}")" \
  -v t="$(median "${tree[@]}")" -v mt="$(median "${mcopy_tree[@]}")" \
  'BEGIN { printf "copy_s=%s mcopy_s=%s cp_s=%s tree_s=%s mcopy_tree_s=%s\n", c, mf, cf, t, mt
           printf "copy_vs_mcopy=%.2f tree_vs_mcopy=%.2f copy_vs_cp=%.2f\n", mf / c, mt / t, cf / c }'
