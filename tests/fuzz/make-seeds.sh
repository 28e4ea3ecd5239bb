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

# FAT volumes alone, for the driver read from memory: a floppy's FAT12 and a FAT16, filled, and a
# FAT32 with enough clusters to be one, empty and with one table: a file in it would lie past the
# table's 256 KiB, and the fuzzer's speed falls with the size of its inputs.
seeds_fat_driver() {
  local fs
  for fs in 12 16 32; do
    rm -f "$work/volume.img"
    case $fs in
      12) mkfs.fat --invariant -C "$work/volume.img" 1440 >/dev/null ;;
      16) mkfs.fat --invariant -F 16 -s 1 -C "$work/volume.img" 4032 >/dev/null 2>&1 ;;
      32) mkfs.fat --invariant -F 32 -s 1 -f 1 -C "$work/volume.img" $((34 * 1024)) >/dev/null 2>&1 ;;
    esac
    [ "$fs" = 32 ] || fill_fat "$work/volume.img"
    cut_into fat_driver "$work/volume.img" "fat$fs$([ "$fs" = 32 ] && echo -empty)"
  done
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

# Disk heads: MBR tables with extended chains and GPTs as sfdisk writes them, and the system disks
# qxmachine makes for UEFI and BIOS machines.
seeds_partition_table() {
  local disk=$work/table.img name table
  while IFS='|' read -r name table; do
    rm -f "$disk"
    truncate -s 8G "$disk"
    printf '%b' "$table" | sfdisk -q "$disk" >/dev/null
    cut_range "$disk" "$work/head" 0 65536
    cut_into partition_table "$work/head" "$name"
  done <<'TABLES'
mbr-primary|label: dos\nstart=2048, size=1G, type=7, bootable\nstart=, size=2G, type=c\n
gpt-windows|label: gpt\nstart=2048, size=100M, type=C12A7328-F81F-11D2-BA4B-00A0C93EC93B\nstart=, size=16M, type=E3C9E316-0B5C-4DB8-817D-F92DF00215AE\nstart=, size=4G, type=EBD0A0A2-B9E5-4433-87C0-68B6B72699C7, name=\"Basic data\"\n
gpt-32-entries|label: gpt\ntable-length: 32\nstart=2048, size=1G, type=EBD0A0A2-B9E5-4433-87C0-68B6B72699C7\n
TABLES
  # An extended chain whose records lie inside the head (sfdisk puts them a MiB apart): three
  # logical partitions of 1 GiB, each record linking the next.
  python3 - "$work/head" <<'CHAIN'
import struct, sys
head = bytearray(65536)
def entry(sector, slot, kind, start, count):
    struct.pack_into("<B3sB3sII", head, sector * 512 + 446 + 16 * slot, 0, b"\xfe\xff\xff", kind, b"\xfe\xff\xff", start, count)
    head[sector * 512 + 510:sector * 512 + 512] = b"\x55\xaa"
extended, gib = 16, 2097152
entry(0, 0, 0x0F, extended, 4 * gib)
for i, at in enumerate((16, 48, 80)):
    entry(at, 0, (0x07, 0x0B, 0x83)[i], 2048 + i * gib - at, gib)
    if at != 80:
        entry(at, 1, 0x05, at + 32 - extended, gib)
open(sys.argv[1], "wb").write(head)
CHAIN
  cut_into partition_table "$work/head" mbr-extended-chain-in-head
  machine
  cut_range "$QX_MACHINE/disks/disk0.img" "$work/head" 0 65536
  cut_into partition_table "$work/head" system-disk
}

# An NTFS volume of SIZE in FILE as mkntfs makes it, empty or with files ntfscp put there; without
# its backup boot sector (the volume's last), as ntfs-3g reads the first.
make_ntfs() {
  local part=$1 size=$2 with=$3
  rm -f "$part"
  truncate -s "$size" "$part"
  mkntfs -q -Q -F -s 512 -c 512 -L QXSTICK "$part" >/dev/null 2>&1
  if [ "$with" = files ]; then
    printf 'hello stick\r\n' >"$work/readme.txt"
    seq 1 3000 >"$work/data.bin"
    ntfscp -q "$part" "$work/readme.txt" "Read me first.txt"
    ntfscp -q "$part" "$work/data.bin" DATA.BIN
  fi
  truncate -s -512 "$part"
}

# NTFS of 2 MiB in a partition at 64 KiB of a 4 MiB MBR disk.
seeds_ntfs_volume() {
  local part=$work/ntfs.img with
  for with in empty files; do
    rm -f "$work/disk.img"
    truncate -s 4M "$work/disk.img"
    echo "start=128, size=4096, type=7" | sfdisk -q "$work/disk.img"
    make_ntfs "$part" 2M "$with"
    dd if="$part" of="$work/disk.img" bs=64K seek=1 conv=notrunc status=none
    cut_into ntfs_volume "$work/disk.img" "mbr-ntfs-$with"
  done
}

# NTFS volumes alone, for the NTFS access read from memory: the findings kept beside ntfs_volume's
# seeds without the 64 KiB before their partition, and volumes of their own as small as mkntfs makes
# them (1,100 KiB), for every input's bytes are copied and fetched fresh: the empty one with its log
# file zeroed (mkntfs lays it out last, and the library resets a log it cannot read), so it is cut
# at 550 KiB; the one with files keeps it (ntfscp puts them after it).
seeds_ntfs_driver() {
  local image part=$work/ntfs.img with first count
  for image in "$here"/corpus/ntfs_volume/*; do
    case "$image" in */mbr-ntfs-*) continue ;; esac
    tail -c +$((64 * 1024 + 1)) "$image" >"$work/volume.img"
    cut_into ntfs_driver "$work/volume.img" "$(basename "$image")"
  done
  for with in empty files; do
    make_ntfs "$part" 1100K "$with"
    if [ "$with" = empty ]; then
      # The log file's one run: its first cluster and length, in clusters of 512 bytes.
      read -r _ first count < <(ntfsinfo -v -i 2 "$part" | grep -A1 'Runlist:' | tail -1)
      dd if=/dev/zero of="$part" bs=512 seek=$((first)) count=$((count)) conv=notrunc status=none
    fi
    cut_into ntfs_driver "$part" "ntfs-$with"
  done
}

# The description qxmachine writes, and one with an entry of each list kind.
seeds_machine_description() {
  machine
  mkdir -p "$here/corpus/machine_description"
  cp "$QX_MACHINE/machine.json" "$here/corpus/machine_description/default"
  python3 - "$QX_MACHINE/machine.json" "$here/corpus/machine_description/lists" <<'LISTS'
import json, sys
d = json.load(open(sys.argv[1]))
d["monitors"].append({"width": 2560, "height": 1440, "dpi": 144})
d["modules"] = [{"name": "wlanapi.dll", "missing": True}, {"name": "dwmapi.dll", "hide": ["DwmFlush"]}]
d["faults"] = [{"call": "CreateFileW", "error": 5, "nth": 2}, {"disk": 1, "read_error": 2048, "error": 23}]
d["drives"]["E"] = {"type": "removable", "bitlocker": False}
d["clock"] = {"mode": "scaled", "factor": 4}
json.dump(d, open(sys.argv[2], "w"), indent=2)
LISTS
}

# The host's zone files the machine reads (a fixed one, daylight saving north and south, a
# half-hour shift), a rule text and ISO times.
seeds_time_zone() {
  local zone
  mkdir -p "$here/corpus/time_zone"
  for zone in UTC Europe/Berlin Asia/Shanghai America/New_York Australia/Lord_Howe; do
    cp "/usr/share/zoneinfo/$zone" "$here/corpus/time_zone/${zone//\//-}"
  done
  printf 'CET-1CEST,M3.5.0,M10.5.0/3\n' >"$here/corpus/time_zone/rule"
  printf '<+1030>-10:30<+11>-11,M10.1.0,M4.1.0\n' >"$here/corpus/time_zone/rule-half-hours"
  printf '2024-03-31T02:30:00.125+01:00\n' >"$here/corpus/time_zone/iso-time"
}

# Writes one seed: the text given, as it stands (printf escapes expanded).
seed_text() {
  local name=$1 seed=$2 text=$3
  mkdir -p "$here/corpus/$name"
  printf '%b' "$text" >"$here/corpus/$name/$seed"
}

seeds_text_coding() {
  seed_text text_coding url 'https://127.0.0.1:8443/api/list?os=win10&lang=zh-CN&name=%E4%B8%AD+x%2B1%zz%4'
  seed_text text_coding base64 'cXhyZW5ldw==\r\nAAECAwQ=\r\n'
  seed_text text_coding switches '/mode=reinstall /image="D:\\Images\\win 10.wim" /silent= /Lang=zh'
  seed_text text_coding crt-command-line '"C:\\Program Files\\qx.exe" a\\\\\\"b "c d" e"" ""f\\'
  seed_text text_coding gbk-bytes '\xd6\xd0\xce\xc4 \xcf\xb5\xcd\xb3'
  seed_text text_coding utf8-with-bom '\xef\xbb\xbf\xe4\xb8\xad\xf0\x9f\x98\x80\xed\xa0\x80'
}

seeds_ini_profile() {
  seed_text ini_profile settings '; written by hand\r\n[Setting]\r\nLanguage = zh-CN\r\nDpi=150\r\nList="a, b ,c"\r\nBig=99999999999999999999\r\n\r\n[setting]\r\nlanguage=en\r\n[Broken\r\nNoValue\r\n'
  # The same in UTF-16LE, as the program writes a new file.
  printf '[Setting]\r\nLanguage=中文\r\nRatio=1.5e300\r\n' | iconv -f UTF-8 -t UTF-16LE | { printf '\xff\xfe'; cat; } \
    >"$here/corpus/ini_profile/unicode"
}

seeds_reg_import() {
  seed_text reg_import version5 'Windows Registry Editor Version 5.00\r\n\r\n[HKEY_LOCAL_MACHINE\\SOFTWARE\\QX]\r\n@="default"\r\n"Name"="a \\"quoted\\" \\\\ text"\r\n"Count"=dword:0000002a\r\n"Bin"=hex:00,01,\\\r\n  ff\r\n"Multi"=hex(7):61,00,00,00,00,00\r\n"Gone"=-\r\n\r\n[HKEY_CURRENT_USER\\Software\\QX\\Deep\\Er]\r\n\r\n[-HKEY_LOCAL_MACHINE\\SOFTWARE\\QX\\Old]\r\n'
  seed_text reg_import regedit4-ansi 'REGEDIT4\r\n\r\n[HKLM\\SOFTWARE\\QX]\r\n"Text"="\xd6\xd0\xce\xc4"\r\n"Expand"=hex(2):25,54,45,4d,50,25,00\r\n'
  printf 'Windows Registry Editor Version 5.00\r\n\r\n[HKEY_USERS\\.DEFAULT\\QX]\r\n"名"="值"\r\n' | iconv -f UTF-8 -t UTF-16LE \
    | { printf '\xff\xfe'; cat; } >"$here/corpus/reg_import/utf16"
  seed_text reg_import refused-half-way 'Windows Registry Editor Version 5.00\r\n\r\n[HKEY_LOCAL_MACHINE\\SOFTWARE\\QX]\r\n"A"="1"\r\n[HKEY_NOWHERE\\X]\r\n'
}

# Answers in the shapes the maker's server gives them (maker-server/make-data.sh writes the
# catalogue's, the driver route the driver list's).
seeds_server_answers() {
  local mirror='"mirror_name":"Pro","is_recommend":1,"mirror_index":1,"mirror_size":52428800,"update_time":"2024-10-08 10:00:00","mirror_url":"{base}/files/images/win10.esd","mirror_suffix":"esd","mirror_md5":"0123456789abcdef0123456789abcdef","mirror_version":19045,"version":"22H2"'
  seed_text server_answers catalogue '{"code":200,"msg":"ok","result":[{"system_val":"win10","system_name":"Windows 10","logo_url":"{base}/files/logos/win10.png","data":[{"mirror_val":"win10_pro_x64","arch":"x64",'"$mirror"'},{"mirror_val":"win10_pro_x86","arch":"x86",'"$mirror"'}]},{"system_val":"win7","system_name":"Windows 7","logo_url":"","data":[{"mirror_val":"win7_x64","arch":"amd64","mirror_name":"Ultimate","mirror_version":7601}]}]}'
  seed_text server_answers drivers '{"code":200,"msg":"","result":[{"data":{"PCI\\\\VEN_FFFE&DEV_0E01&SUBSYS_00000000&REV_01":[{"device_id":"PCI\\\\VEN_FFFE&DEV_0E01&SUBSYS_00000000&REV_01","url":"{base}/files/drivers/0123.zip","md5":"0123456789abcdef0123456789abcdef","size":1234,"name":"QX Net 0E01","version":"1.2.0E01.0","date":"2024-05-01","manufacturer":"QX","class":"Net"}]}}]}'
  seed_text server_answers refused '{"code":500,"msg":"\\u5fd9","result":[]}'
  seed_text server_answers version '1.0.10.2'
  # The account, statistics, crash and P2SP routes' own answers (make-data.sh's configuration and user).
  seed_text server_answers config '{"code":200,"msg":"ok","data":{"LatestVersion":"351","ForceUpdate":"0","ThunderDownloadSpeed":"downs-win-ph9dhk","app_id_xl":"qx-p2sp-001","downloadUA":"QXTest/1.0","downloadToken":"0123456789abcdef0123456789abcdef","ReportSwitch":"1","PageFailReport":"1","ProductSite":"{base}/product","LoadInfo":"{\\"res\\":{\\"plugins\\":[]}}"}}'
  seed_text server_answers user '{"code":200,"msg":"ok","data":{"u_id":"10086","account_id":"13800000000","login_type":"wechat","user_type":"1","nickname":"\u6d4b\u8bd5\u7528\u6237"}}'
  seed_text server_answers no-session '{"code":404,"msg":"no such session"}'
  seed_text server_answers stats-stored '{"code":200,"msg":"ok"}'
  seed_text server_answers crash-received 'report 1 received'
  seed_text server_answers p2sp-login '{"code":200,"login_token":"0123456789abcdef0123456789abcdef"}'
  seed_text server_answers p2sp-refused '{"code":401,"msg":"no such session"}'
}

# The program's own layouts, and one with a value of each kind the toolkit reads.
seeds_layout_values() {
  mkdir -p "$here/corpus/layout_values"
  local f
  for f in "$here"/../../resources/layouts/*.xml; do cp "$f" "$here/corpus/layout_values/"; done
  seed_text layout_values value-kinds '<SOUI name="kinds" width="-1" height="200" margin="1,2,3,4" minsize="100,50" resizable="1" title="@string/title"><root colorBkgnd="#FF000080" skin="_skin.sys.btn.normal"><window pos="10dp,5%,-10,@20" size="-2,-1" padding="4" font="size:14,bold:1" colorText="rgba(10,20,30,128)"><text pos="|0,[4" offset="-0.5,-0.5" align="center" valign="middle" dotted="1" colorText="#ABC">text</text><check name="c" checked="1" skin="_skin.sys.checkbox" state="2"/><button size="80,30" accel="ctrl+alt+F4" skin="_skin.sys.btn.normal">go</button><img skin="_skin.sys.checkbox" iconIndex="3" layout="gridLayout" columnCount="2" xGravity="center" weight="1.5"/></window></root></SOUI>'
}

# The maker's pages, each after a style sheet of theirs and a NUL byte.
seeds_web_page() {
  local pages=$here/../../maker-server/pages
  mkdir -p "$here/corpus/web_page"
  page_seed() { { cat "$pages/$2"; printf '\0'; cat "$pages/$3"; } >"$here/corpus/web_page/$1"; }
  page_seed client-ad static/ad.css Index/Ad/newClientAd.html
  page_seed video-ad static/ad.css Index/Ad/videoAd.html
  page_seed about static/site.css Index/UserLogin/About.html
  page_seed question-advice static/site.css QuestionAdvice/questionAdvice.html
  { printf '\0'; cat "$pages/qqlogin.html"; } >"$here/corpus/web_page/qq-login"
  seed_text web_page script-as-text 'p{color:red}\0<p id=p>x</p><SCRIPT>for(;;){}</script><table><tr><td style="width:1e9px">c</table>'
  # With scripts on (a first byte of 1): the maker's pages with their scripts, and scripts that run
  # into the run budget and the heap ceiling, with a timer and the load event.
  scripts_seed() { { printf '\1'; cat "$pages/$2"; printf '\0'; cat "$pages/$3"; } >"$here/corpus/web_page/$1"; }
  scripts_seed scripts-client-ad static/ad.css Index/Ad/newClientAd.html
  scripts_seed scripts-about static/site.css Index/UserLogin/About.html
  # Deep nesting: 1,200 levels of blocks and formatting elements with comments and scripts that
  # hold tags (past the depth at which the engine parses in pieces and the depth at which elements
  # attach at the limit), and 200 nested inline blocks that shrink to fit their content.
  local deep="" blocks="" i
  for ((i = 0; i < 600; i++)); do deep+="<div><b><!-- <div> --><script>if(a<b)x='</div>'</script>$i"; done
  seed_text web_page deep-markup "\\0$deep"
  for ((i = 0; i < 200; i++)); do blocks+="<span style=display:inline-block;padding:1px>$i"; done
  seed_text web_page deep-inline-blocks ".x{}\\0$blocks"
  seed_text web_page scripts-limits '\1\0<body onload="document.getElementById(\x27p\x27).textContent=\x27y\x27"><p id=p>x</p><script>setTimeout(function(){for(;;){}},0);var d=document.createElement(\x27div\x27);d.style.width=\x2750px\x27;document.body.appendChild(d)</script><script>var k=[];for(;;)k.push(new Uint8Array(1<<24))</script><script>for(;;){}</script>'
}

# Program files signed by sign-tool.sh under a CA of the moment, one with a byte changed after
# signing, and trailers over no signature.
seeds_code_signature() {
  local out=$here/corpus/code_signature d=$work/sign
  mkdir -p "$out" "$d"
  openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:P-256 -nodes -subj /CN=ca -keyout "$d/ca.key" \
    -out "$d/ca.pem" -days 1 2>/dev/null
  openssl req -new -newkey ec -pkeyopt ec_paramgen_curve:P-256 -nodes -subj /CN=signer -keyout "$d/s.key" \
    -out "$d/s.csr" 2>/dev/null
  printf 'extendedKeyUsage=codeSigning\n' >"$d/s.ext"
  openssl x509 -req -in "$d/s.csr" -CA "$d/ca.pem" -CAkey "$d/ca.key" -set_serial 1 -days 1 -extfile "$d/s.ext" \
    -out "$d/s.pem" 2>/dev/null
  cat "$d/ca.pem" >>"$d/s.pem"
  printf '#!/bin/sh\necho tool\n' >"$d/tool"
  "$here/../../maker-server/sign-tool.sh" "$d/tool" "$out/signed" "$d/s.pem" "$d/s.key"
  cp "$out/signed" "$out/changed"
  printf 'X' | dd of="$out/changed" bs=1 seek=2 conv=notrunc status=none
  { cat "$d/tool"; printf 'not a signature\017\0\0\0\0\0\0\0QXSIGN01'; } >"$out/junk-trailer"
  { cat "$d/tool"; printf '\377\377\377\377\377\377\377\377QXSIGN01'; } >"$out/long-trailer"
}

targets=("$@")
[ ${#targets[@]} -gt 0 ] || targets=(fat_volume fat_driver boot_records ud_area partition_table machine_description time_zone ntfs_volume
  ntfs_driver text_coding ini_profile reg_import server_answers layout_values web_page code_signature)
# Inputs kept from findings stay beside the seeds.
for t in "${targets[@]}"; do
  "seeds_$t"
done
