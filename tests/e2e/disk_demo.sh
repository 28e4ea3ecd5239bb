#!/usr/bin/env bash
# Disks made with qxmachine, sectors written and read through the sector file with qxdev, checked
# with xxd and cmp; a 4096-byte-sector disk keeps the bytes around a 512-byte write; a failing
# disk retries and reports.
set -euo pipefail
bin=$1
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
m=$work/m1
fail=0
check() {  # check NAME EXPECTED ACTUAL
  if [ "$2" != "$3" ]; then
    printf 'FAIL %s\n  expected: %s\n  actual:   %s\n' "$1" "$2" "$3"
    fail=1
  fi
}

"$bin/qxmachine" init "$m"
check add1 PhysicalDrive1 "$("$bin/qxmachine" disk add "$m" --size 8G --removable --bus usb)"
head -c 512 /dev/urandom > "$work/s.bin"
export QX_MACHINE=$m
check write1 "wrote 512 bytes at offset 0 (sector size 512)" "$("$bin/qxdev" disk write-sector 1 0 "$work/s.bin")"
"$bin/qxdev" disk read-sector 1 0 > "$work/r.txt"
xxd -p -c 32 -l 512 "$m/disks/disk1.img" | diff - "$work/r.txt" || { echo "FAIL read-sector differs from xxd"; fail=1; }
cmp -n 512 "$work/s.bin" "$m/disks/disk1.img" || fail=1
check diag1 'Opened \\.\PhysicalDrive1
Size: 8.00GB (8589934592 bytes)
Sector size: 512, media type: 11, bus: usb
Layout: RAW' "$("$bin/qxdev" disk diag 1)"
set +e
out=$("$bin/qxdev" disk diag 9); code=$?
set -e
check diag9 'Could not open \\.\PhysicalDrive9: [0x00000002] The system cannot find the file specified.' "$out"
check diag9-exit 1 "$code"

check add2 PhysicalDrive2 "$("$bin/qxmachine" disk add "$m" --size 1G --sector 4096)"
head -c 4096 /dev/urandom > "$work/p.bin"
dd if="$work/p.bin" of="$m/disks/disk2.img" conv=notrunc status=none
check write2 "wrote 512 bytes at offset 512 (sector size 4096)" "$("$bin/qxdev" disk write-sector 2 1 "$work/s.bin")"
cmp -n 512 "$work/p.bin" "$m/disks/disk2.img" && cmp -n 512 "$work/s.bin" "$m/disks/disk2.img" 0 512 &&
  cmp -n 3072 "$work/p.bin" "$m/disks/disk2.img" 1024 1024 || { echo "FAIL bytes around the write"; fail=1; }
set +e
err=$("$bin/qxdev" disk read-raw 2 512 512 2>&1 >/dev/null); code=$?
set -e
check read-raw "ReadFile failed: [0x00000057] The parameter is incorrect." "$err"
check read-raw-exit 1 "$code"

# The retry pauses run on the machine's clock, here a fast one.
"$bin/qxmachine" set "$m" clock '{"mode": "scaled", "factor": 100}'
"$bin/qxmachine" set "$m" faults '[{"disk": 1, "write_error": 0}]'
set +e
err=$("$bin/qxdev" disk write-sector 1 0 "$work/s.bin" 2>&1 >/dev/null); code=$?
set -e
io="[0x0000045D] The request could not be performed because of an I/O device error."
check faulty "Write error $io
Retrying in 5 seconds...
Write error $io
Retrying in 5 seconds...
Write error $io
Retrying in 5 seconds...
Write error $io
write_sectors: Write error $io
  StartSector: 0x00000000, nSectors: 0x1, SectorSize: 0x200
write_data failed" "$err"
check faulty-exit 1 "$code"

# The machine lists the stick as it was made.
check list "PhysicalDrive1 size=8589934592 sector=512 bus=usb removable layout=RAW" \
  "$("$bin/qxmachine" disk list "$m" | grep '^PhysicalDrive1')"

[ $fail -eq 0 ] && echo "1 passed, 0 failed" || { echo "0 passed, 1 failed"; exit 1; }
