#!/usr/bin/env bash
# usage: tests/fuzz/make-seeds.sh [NAME...]
# Writes the seeds of each fuzz target named (default: every target this script knows) into
# tests/fuzz/corpus/NAME/, made by the tools that make the real thing (mkfs.fat, sfdisk, mtools...)
# and by our own qxmachine and qxdev from QX_BIN (default: build/bin of this checkout).
# Images are cut after their last non-zero byte: the targets give them back their size.
case "${1:-}" in -h | --help) sed -n '2,/^[^#]/s/^# \{0,1\}//p' "$0"; exit 0 ;; esac
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
bin=${QX_BIN:-$here/../../build/bin}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
export MTOOLS_SKIP_CHECK=1 LC_ALL=C.UTF-8

# A machine of our own for qxdev, in the work folder.
machine() {
  export QX_MACHINE=$work/machine
  rm -rf "$QX_MACHINE"
  "$bin/qxmachine" init "$QX_MACHINE" >/dev/null
}

# Bytes of a file: COUNT at OFFSET.
cut_range() {
  dd if="$1" of="$2" bs=512 skip=$(($3 / 512)) count=$(($4 / 512)) status=none
}

# Copies a file into a target's corpus without its trailing zero bytes.
cut_into() {
  local name=$1 file=$2 seed=$3
  mkdir -p "$here/corpus/$name"
  python3 -c 'import sys; d = open(sys.argv[1], "rb").read(); open(sys.argv[2], "wb").write(d.rstrip(b"\0"))' \
    "$file" "$here/corpus/$name/$seed"
}

# A few files and folders as a user's stick holds them: long names, a folder two deep, an empty file.
fill_fat() {
  local image=$1
  printf 'hello stick\r\n' >"$work/readme.txt"
  seq 1 2000 >"$work/data.bin"
  : >"$work/empty"
  mmd -i "$image" ::/boot
  mmd -i "$image" ::/boot/efi
  mcopy -i "$image" "$work/readme.txt" "::/Read me first.txt"
  mcopy -i "$image" "$work/data.bin" ::/boot/DATA.BIN
  mcopy -i "$image" "$work/empty" ::/boot/efi/empty
  mlabel -i "$image" ::QXSTICK
}

# A FAT file system in a partition at 64 KiB of a 4 MiB MBR disk; filled unless "empty".
fat_in_mbr() {
  local out=$1 type=$2 fill=$3
  shift 3
  rm -f "$work/disk.img" "$work/part.img"
  truncate -s 4M "$work/disk.img"
  echo "start=128, type=$type" | sfdisk -q "$work/disk.img"
  mkfs.fat --invariant "$@" -C "$work/part.img" $((4096 - 64)) >/dev/null 2>&1
  [ "$fill" = empty ] || fill_fat "$work/part.img"
  dd if="$work/part.img" of="$work/disk.img" bs=64K seek=1 conv=notrunc status=none
  cp "$work/disk.img" "$out"
}

seeds_fat_volume() {
  rm -f "$work/floppy.img"
  mkfs.fat --invariant -C "$work/floppy.img" 1440 >/dev/null
  fill_fat "$work/floppy.img"
  cut_into fat_volume "$work/floppy.img" superfloppy-fat12
  fat_in_mbr "$work/fat16.img" 6 filled -F 16 -s 1
  cut_into fat_volume "$work/fat16.img" mbr-fat16
  # mtools takes a FAT32 this small for a FAT16 by its cluster count, and so cannot fill it.
  fat_in_mbr "$work/fat32.img" c empty -F 32 -s 1
  cut_into fat_volume "$work/fat32.img" mbr-fat32-few-clusters
}

# Each master boot record our writers make, on a 512-byte and on a 4,096-byte sector; the partition
# boot records of mkfs.fat and mkntfs and those our writers put over them.
seeds_boot_records() {
  machine
  "$bin/qxmachine" disk add "$QX_MACHINE" --size 64M --removable --bus usb >/dev/null
  "$bin/qxmachine" disk add "$QX_MACHINE" --size 64M --sector 4096 >/dev/null
  local writer disk=$QX_MACHINE/disks/disk1.img big=$QX_MACHINE/disks/disk2.img
  for writer in WriteZeroMbr WriteGrub2Mbr WriteProductMbr WriteSyslinuxGptMbr WriteSyslinuxMbr WriteKolibriOsMbr \
    WriteReactOsMbr WriteProtectiveMbr WriteRufusMbr WriteWin7Mbr WriteVistaMbr WriteWin2000Mbr WriteWin95bMbr \
    WriteDosMbr; do
    "$bin/qxdev" bootrec mbr-write 1 "$writer" >/dev/null 2>&1
    cut_range "$disk" "$work/sector" 0 512
    cut_into boot_records "$work/sector" "mbr-$writer"
  done
  "$bin/qxdev" bootrec mbr-write 2 WriteWin7Mbr >/dev/null 2>&1
  cut_range "$big" "$work/sector" 0 4096
  cut_into boot_records "$work/sector" mbr-4096-WriteWin7Mbr
  # Partition boot records: a partition at 1 MiB, formatted by mkfs.fat or mkntfs, then our writers'.
  echo "start=2048, type=c" | sfdisk -q "$disk"
  local fs part=$work/part.img
  for fs in 12 16 32 ntfs; do
    rm -f "$part"
    if [ "$fs" = ntfs ]; then
      truncate -s 63M "$part"
      mkntfs -q -Q -F "$part" >/dev/null 2>&1
    else
      mkfs.fat --invariant -F "$fs" -C "$part" $((63 * 1024)) >/dev/null 2>&1
    fi
    dd if="$part" of="$disk" bs=1M seek=1 conv=notrunc status=none
    cut_range "$part" "$work/sector" 0 512
    cut_into boot_records "$work/sector" "pbr-mkfs-$fs"
  done
  for writer in WriteNtfsPbr; do
    "$bin/qxdev" bootrec pbr-write 1 1 "$writer" >/dev/null 2>&1
    cut_range "$disk" "$work/sector" $((1 << 20)) 512
    cut_into boot_records "$work/sector" "pbr-$writer"
  done
  mkfs.fat --invariant -F 32 -C "$part.32" $((63 * 1024)) >/dev/null 2>&1
  dd if="$part.32" of="$disk" bs=1M seek=1 conv=notrunc status=none
  for writer in WriteFat32Pbr WriteFat32BootmgrPbr WriteFat32NtldrPbr WriteFat32FreeDosPbr WriteFat32ReactOsPbr \
    WriteFat32KolibriOsPbr; do
    "$bin/qxdev" bootrec pbr-write 1 1 "$writer" >/dev/null 2>&1
    cut_range "$disk" "$work/sector" $((1 << 20)) 512
    cut_into boot_records "$work/sector" "pbr-$writer"
  done
}

# The hidden area as our formatter makes it, with a folder copied in, from its first byte on.
seeds_ud_area() {
  machine
  "$bin/qxmachine" disk add "$QX_MACHINE" --size 101M --removable --bus usb >/dev/null
  mkdir -p "$QX_MACHINE/drives/C/pe/boot"
  printf '[boot]\r\ntimeout=3\r\n' >"$QX_MACHINE/drives/C/pe/boot.ini"
  seq 1 1500 >"$QX_MACHINE/drives/C/pe/boot/bcd"
  "$bin/qxdev" disk ud-format 1 1048576 104857600 >/dev/null 2>&1
  cut_range "$QX_MACHINE/disks/disk1.img" "$work/area" $((1 << 20)) $((4 << 20))
  cut_into ud_area "$work/area" formatted
  "$bin/qxdev" disk ud-sbr 1 1048576 >/dev/null 2>&1
  "$bin/qxdev" disk ud-copy 1 $((1048576 + 12288)) 'C:\pe' >/dev/null 2>&1
  cut_range "$QX_MACHINE/disks/disk1.img" "$work/area" $((1 << 20)) $((4 << 20))
  cut_into ud_area "$work/area" with-files
}

targets=("$@")
[ ${#targets[@]} -gt 0 ] || targets=(fat_volume boot_records ud_area)
# Inputs kept from findings stay beside the seeds.
for t in "${targets[@]}"; do
  "seeds_$t"
done
