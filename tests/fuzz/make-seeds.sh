#!/usr/bin/env bash
# usage: tests/fuzz/make-seeds.sh [NAME...]
# Writes the seeds of each fuzz target named (default: every target this script knows) into
# tests/fuzz/corpus/NAME/, made by the tools that make the real thing (mkfs.fat, sfdisk, mtools...).
# Images are cut after their last non-zero byte: the targets give them back their size.
case "${1:-}" in -h | --help) sed -n '2,/^[^#]/s/^# \{0,1\}//p' "$0"; exit 0 ;; esac
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
export MTOOLS_SKIP_CHECK=1 LC_ALL=C.UTF-8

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
}

targets=("$@")
[ ${#targets[@]} -gt 0 ] || targets=(fat_volume)
for t in "${targets[@]}"; do
  rm -rf "${here:?}/corpus/$t"
  "seeds_$t"
done
