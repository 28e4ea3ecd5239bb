#!/bin/bash
# usage: maker-server/make-data.sh OUT
# Builds the maker's server data in OUT: small Windows images (one solid ESD per system, one
# image per edition), driver zips, catalogue.json and drivers.json, the update package and
# update.json, and one phone account for the login pages (accounts.json; its new password in
# login.txt, 0600), the code-signing CA and its signer (codesign/, kept when there; keys 0600), and
# the toolbox's tools, signed, with tools.json, and the files of a reinstall (ramdisk file, PE
# images, Windows 7 patches, driver packs, daemon packages) with resources.json. The server fills
# "{base}" with its own origin when it answers. The tools are the build's qx-sample-tool, the USB
# PE packages' UEFI boot loader its bin/efi/BOOTX64.EFI (QX_BUILD_DIR, default build/, must hold
# both).
case "${1:-}" in -h | --help) sed -n '2,/^[^#]/s/^# \{0,1\}//p' "$0"; exit 0 ;; esac
set -euo pipefail

if [ $# -ne 1 ]; then
  echo "usage: make-data.sh OUT" >&2
  exit 2
fi
OUT=$1
TOP=$(cd "$(dirname "$0")/.." && pwd)
SAMPLE_TOOL=${QX_BUILD_DIR:-$TOP/build}/bin/qx-sample-tool
if [ ! -x "$SAMPLE_TOOL" ]; then
  echo "make-data.sh: $SAMPLE_TOOL is missing (build qx-sample-tool first)" >&2
  exit 1
fi
EFI_LOADER=${QX_BUILD_DIR:-$TOP/build}/bin/efi/BOOTX64.EFI
if [ ! -s "$EFI_LOADER" ]; then
  echo "make-data.sh: $EFI_LOADER is missing (build qx_peboot first)" >&2
  exit 1
fi
mkdir -p "$OUT/files/images" "$OUT/files/drivers" "$OUT/files/update" "$OUT/files/tools/logos"
# Absolute: some archives are made from inside their own trees.
OUT=$(cd "$OUT" && pwd)
WORK=$(mktemp -d)
trap 'rm -rf "$WORK"' EXIT

# system_val|system_name|build|version|edition:arch[:recommend],...
SYSTEMS=(
  "win7|Windows 7|7601|SP1|旗舰版:amdx64,专业版:amdx64,家庭高级版:amdx64,旗舰版:x86"
  "win8|Windows 8|9600|8.1|专业版:amdx64,核心版:amdx64,企业版:amdx64,专业版:x86"
  "win10|Windows 10|19045|22H2|专业版:amdx64:recommend,家庭版:amdx64,企业版:amdx64,专业版:x86"
  "win11|Windows 11|26100|24H2|专业版:amdx64,家庭版:amdx64,企业版:amdx64,专业版:x86"
)
# Short mirror_val words of the editions.
declare -A WORDS=([旗舰版]=ult [专业版]=pro [家庭高级版]=homeprem [核心版]=core [企业版]=ent [家庭版]=home)

json_text() { printf '"%s"' "$1"; }

# Captures one image per edition into files/images/<system>.esd.
capture() {
  local system=$1 name=$2 editions=$3 esd="$OUT/files/images/$1.esd" first=1
  rm -f "$esd"
  IFS=, read -ra list <<<"$editions"
  for entry in "${list[@]}"; do
    IFS=: read -r edition arch _ <<<"$entry"
    local tree="$WORK/$system-$edition-$arch"
    mkdir -p "$tree/Windows/System32"
    printf '%s %s %s\r\n' "$name" "$edition" "$arch" >"$tree/Windows/System32/edition.txt"
    if [ $first = 1 ]; then
      wimlib-imagex capture "$tree" "$esd" "$name $edition $arch" --solid >/dev/null
      first=0
    else
      wimlib-imagex append "$tree" "$esd" "$name $edition $arch" --solid >/dev/null
    fi
  done
}

catalogue() {
  local systems=() sys
  for sys in "${SYSTEMS[@]}"; do
    IFS='|' read -r val name build version editions <<<"$sys"
    capture "$val" "$name" "$editions"
    local esd="$OUT/files/images/$val.esd"
    local size md5 index=0 mirrors=()
    size=$(stat -c %s "$esd")
    md5=$(md5sum "$esd" | cut -d' ' -f1)
    IFS=, read -ra list <<<"$editions"
    for entry in "${list[@]}"; do
      IFS=: read -r edition arch flag <<<"$entry"
      index=$((index + 1))
      local bits=x64 width=64位 recommend=0
      [ "$arch" = x86 ] && bits=x86 width=32位
      [ "${flag:-}" = recommend ] && recommend=1
      # The width in the name, as a real catalogue has it: an edition comes in both.
      mirrors+=("{\"mirror_val\":$(json_text "${val}_${WORDS[$edition]}_$bits"),\"mirror_name\":$(json_text "$edition $width"),\
\"is_recommend\":$recommend,\"mirror_index\":$index,\"arch\":$(json_text "$arch"),\"mirror_size\":$size,\
\"update_time\":\"2024-10-08 10:00:00\",\"mirror_url\":$(json_text "{base}{sp}/files/images/$val.esd"),\
\"mirror_suffix\":\"esd\",\"mirror_md5\":$(json_text "$md5"),\"mirror_version\":$build,\"version\":$(json_text "$version")}")
    done
    local data
    data=$(IFS=,; echo "${mirrors[*]}")
    systems+=("{\"system_val\":$(json_text "$val"),\"system_name\":$(json_text "$name"),\
\"logo_url\":$(json_text "{base}/files/logos/$val.png"),\"data\":[$data]}")
  done
  printf '{"code":200,"msg":"ok","result":[%s]}\n' "$(IFS=,; echo "${systems[*]}")" >"$OUT/catalogue.json"
}

# One zip per adapter; its name is its own MD5.
drivers() {
  local entries=() dev
  for dev in 0E01 0E02; do
    local hwid="PCI\\VEN_FFFE&DEV_${dev}&SUBSYS_00000000&REV_01" tree="$WORK/drv-$dev" zip="$WORK/drv-$dev.zip"
    mkdir -p "$tree"
    printf '[Version]\r\nSignature="$Windows NT$"\r\nClass=Net\r\nDriverVer=05/01/2024,1.2.%s.0\r\n' "$dev" \
      >"$tree/qxnet$dev.inf"
    (cd "$tree" && 7z a -tzip -bd "$zip" . >/dev/null)
    local md5 size
    md5=$(md5sum "$zip" | cut -d' ' -f1)
    size=$(stat -c %s "$zip")
    mv "$zip" "$OUT/files/drivers/$md5.zip"
    local key=${hwid//\\/\\\\}
    entries+=("\"$key\":[{\"device_id\":\"$key\",\"url\":\"{base}/files/drivers/$md5.zip\",\"md5\":\"$md5\",\
\"size\":$size,\"name\":\"QX Net $dev\",\"version\":\"1.2.$dev.0\",\"date\":\"2024-05-01\",\
\"manufacturer\":\"QX\",\"class\":\"Net\"}]")
  done
  printf '{%s}\n' "$(IFS=,; echo "${entries[*]}")" >"$OUT/drivers.json"
}

# The server configuration the user module loads; its download token is new for each folder.
config() {
  local token
  token=$(head -c 16 /dev/urandom | md5sum | cut -d' ' -f1)
  printf '%s\n' "{\"code\":200,\"msg\":\"ok\",\"data\":{\"LatestVersion\":\"351\",\"ForceUpdate\":\"0\",\
\"ThunderDownloadSpeed\":\"downs-win-ph9dhk\",\"app_id_xl\":\"qx-p2sp-001\",\"downloadUA\":\"QXTest/1.0\",\"downloadToken\":\"$token\",\
\"ReportSwitch\":\"1\",\"PageFailReport\":\"1\",\"ProductSite\":\"{base}/product\",\
\"LoadInfo\":\"{\\\"res\\\":{\\\"plugins\\\":[]}}\"}}" >"$OUT/config.json"
}

# One signed-in user: the session the program keeps in usermodule.json and the user it names.
users() {
  local session
  session=$(head -c 16 /dev/urandom | md5sum | cut -d' ' -f1)
  printf '%s\n' "{\"$session\":{\"u_id\":\"10086\",\"account_id\":\"13800000000\",\"login_type\":\"wechat\",\"user_type\":\"1\",\"nickname\":\"测试用户\"}}" \
    >"$OUT/users.json"
}

# The package of the latest version (two text files) and what getPackage answers about it.
update() {
  local version=351 tree="$WORK/update" zip="$WORK/update.zip"
  mkdir -p "$tree"
  printf 'QXReNewSystem %s\r\n' "$version" >"$tree/version.txt"
  printf 'What is new in %s.\r\n' "$version" >"$tree/changes.txt"
  (cd "$tree" && 7z a -tzip -bd "$zip" . >/dev/null)
  mv "$zip" "$OUT/files/update/$version.zip"
  local size sha
  size=$(stat -c %s "$OUT/files/update/$version.zip")
  sha=$(sha256sum "$OUT/files/update/$version.zip" | cut -d' ' -f1)
  printf '{"version":"%s","url":"{base}/files/update/%s.zip","size":%s,"sha256":"%s"}\n' \
    "$version" "$version" "$size" "$sha" >"$OUT/update.json"
}

# One phone account, its password new for each folder and stored salted (PBKDF2-SHA256).
accounts() {
  local password
  password=$(head -c 12 /dev/urandom | base64 | tr -d '/+=')
  (umask 077 && printf 'phone 13800000000\npassword %s\n' "$password" >"$OUT/login.txt")
  printf '%s' "$password" | python3 -c '
import hashlib, json, os, sys
salt = os.urandom(16)
password = sys.stdin.buffer.read()
iterations = 100000
key = hashlib.pbkdf2_hmac("sha256", password, salt, iterations)
print(json.dumps({"13800000000": {"u_id": "10087", "nickname": "手机用户", "salt": salt.hex(),
                  "iterations": iterations, "hash": key.hex()}}, ensure_ascii=False))' >"$OUT/accounts.json"
}

# The CA that the tools are signed under and its code signer (EC P-256, ten years); a folder that
# has them keeps them, so that machines that trust the CA go on trusting.
codesign() {
  local dir="$OUT/codesign"
  [ -s "$dir/ca.pem" ] && [ -s "$dir/signer.pem" ] && [ -s "$dir/signer.key" ] && return
  mkdir -p "$dir"
  (
    umask 077
    cd "$dir"
    openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:P-256 -nodes -subj "/CN=QX Code Signing CA" \
      -keyout ca.key -out ca.pem -days 3650 2>/dev/null
    openssl req -new -newkey ec -pkeyopt ec_paramgen_curve:P-256 -nodes -subj "/CN=QX Tools Publisher" \
      -keyout signer.key -out "$WORK/signer.csr" 2>/dev/null
    printf 'basicConstraints=CA:FALSE\nkeyUsage=digitalSignature\nextendedKeyUsage=codeSigning\n' >"$WORK/signer.ext"
    openssl x509 -req -in "$WORK/signer.csr" -CA ca.pem -CAkey ca.key -set_serial "0x$(head -c 8 /dev/urandom | od -An -tx1 | tr -d ' \n')" \
      -days 3650 -extfile "$WORK/signer.ext" -out signer.pem 2>/dev/null
    chmod 0644 ca.pem signer.pem
  )
}

# le32 N: four bytes, little-endian.
le32() {
  local i
  for i in 0 1 2 3; do
    # shellcheck disable=SC2059
    printf "\\$(printf %03o $((($1 >> (8 * i)) & 255)))"
  done
}

# sample_tool OUT ROLE NAME CONFIG SLEEP_MS: the sample tool with its manifest, signed.
sample_tool() {
  local manifest tmp="$WORK/tool.exe"
  manifest=$(printf '{"role":"%s","name":"%s","config":"%s","sleep_ms":%s}' "$2" "$3" "$4" "$5")
  { cat "$SAMPLE_TOOL"; printf 'QXTOOL'; le32 "$(printf '%s' "$manifest" | wc -c)"; printf '%s' "$manifest"; } >"$tmp"
  "$TOP/maker-server/sign-tool.sh" "$tmp" "$1" "$OUT/codesign/signer.pem" "$OUT/codesign/signer.key"
}

# A square PNG of one colour (R G B), for a tool's logo.
logo() {
  python3 -c '
import struct, sys, zlib
r, g, b = (int(v) for v in sys.argv[2:5])
size = 48
raw = b"".join(b"\0" + bytes([r, g, b]) * size for _ in range(size))
def chunk(kind, data):
    return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data))
png = b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", size, size, 8, 2, 0, 0, 0))
png += chunk(b"IDAT", zlib.compress(raw)) + chunk(b"IEND", b"")
open(sys.argv[1], "wb").write(png)' "$@"
}

# The toolbox: an installer, a program, a web page and a plain file, in two categories listed
# against their "order".
tools() {
  local dir="$OUT/files/tools"
  sample_tool "$dir/qxnotes_setup.exe" installer QXNotes QXNotes 1500
  sample_tool "$dir/qxview.exe" program QXView QXView 0
  printf '<!DOCTYPE html>\n<html><head><meta charset="utf-8"><title>帮助中心</title></head>\n<body><h1>帮助中心</h1></body></html>\n' \
    >"$dir/help.html"
  mkdir -p "$WORK/pack"
  printf 'QX driver pack\r\n' >"$WORK/pack/readme.txt"
  rm -f "$dir/pack.zip"
  (cd "$WORK/pack" && 7z a -tzip -bd "$dir/pack.zip" . >/dev/null)
  logo "$dir/logos/101.png" 46 134 222
  logo "$dir/logos/102.png" 240 150 30
  logo "$dir/logos/103.png" 60 180 110
  logo "$dir/logos/104.png" 150 90 200
  local t='{"id":%s,"tool_name":"%s","tool_type":%s,"logo_url":"{base}/files/tools/logos/%s.png","click_type":%s,'
  t+='"click_url":"{base}/files/tools/%s","is_recommend":%s,"description":"%s","order":%s,"config":"%s"}'
  local list
  # shellcheck disable=SC2059
  list="$(printf "$t" 101 青岫笔记 1 101 2 qxnotes_setup.exe 1 记录与整理，随手可查 4 QXNotes),\
$(printf "$t" 102 青岫看图 1 102 3 qxview.exe 1 轻快打开常见图片 3 QXView),\
$(printf "$t" 103 帮助中心 2 103 1 help.html 1 装机常见问题解答 2 ''),\
$(printf "$t" 104 驱动资料包 2 104 4 pack.zip 0 常用驱动与说明 1 '')"
  printf '{"code":200,"msg":"ok","result":{"types":[{"id":1,"name":"装机必备","module":1,"order":2},'
  printf '{"id":2,"name":"效率提升","module":1,"order":1}],"tools":[%s]}}\n' "$list"
}

# pe_image FILE NAME: a small PE tree of ours with 4 MiB of filler, captured bootable and uncompressed
# (7-Zip rewrites only uncompressed images).
pe_image() {
  local tree="$WORK/pe-$2"
  mkdir -p "$tree/Windows/System32" "$tree/Program Files"
  printf '[LaunchApps]\r\n%%SYSTEMDRIVE%%\\Windows\\System32\\cmd.exe\r\n' >"$tree/Windows/System32/winpeshl.ini"
  head -c 4194304 /dev/urandom >"$tree/Windows/System32/filler.bin"
  wimlib-imagex capture "$tree" "$1" "$2" --boot --compress=none >/dev/null
}

# udisk_package FILE NAME: the USB variant of a PE package, a 7z archive of pe\winpe.wim: a small PE
# tree of ours with its startup script Windows\System32\pecmd.ini (UTF-16LE with a BOM) and 2 MiB
# of filler; and EFI\BOOT\BOOTX64.EFI, which UEFI firmware starts from the stick. Stored, not
# compressed: the filler would not shrink, and make-data stays fast.
udisk_package() {
  local tree="$WORK/udisk-$2" pack="$WORK/udisk-$2-pack"
  mkdir -p "$tree/Windows/System32" "$tree/Program Files" "$pack/pe" "$pack/EFI/BOOT"
  cp "$EFI_LOADER" "$pack/EFI/BOOT/BOOTX64.EFI"
  { printf '\xff\xfe'; printf 'LOGO %%WinDir%%\\System32\\qxpe.bmp\r\nEXEC =!wpeinit.exe\r\n' |
    iconv -f UTF-8 -t UTF-16LE; } >"$tree/Windows/System32/pecmd.ini"
  head -c 2097152 /dev/urandom >"$tree/Windows/System32/filler.bin"
  wimlib-imagex capture "$tree" "$pack/pe/winpe.wim" "$2" --boot --compress=none >/dev/null
  rm -f "$1" && (cd "$pack" && 7z a -t7z -mx=0 -bd "$1" EFI pe >/dev/null)
}

# The files of a reinstall under files/resources/ and resources.json: one entry per resource key,
# with its file's name, size and MD5 (the USB PE keys name 7z packages of their own).
resources() {
  local dir="$OUT/files/resources" arch key dbs=()
  rm -rf "$dir" && mkdir -p "$dir"
  { printf '$SDI0001'; head -c 65528 /dev/zero; } >"$dir/boot.sdi"
  pe_image "$dir/QXWinPE_v2.3.wim" "QXWinPE v2.3"
  pe_image "$dir/QXWinPE_Plus.wim" "QXWinPE Plus"
  udisk_package "$dir/QXWinPE_v2.3_udisk.7z" "QXWinPE v2.3"
  udisk_package "$dir/QXWinPE_Plus_udisk.7z" "QXWinPE Plus"
  local entries=("boot|boot.sdi" "QXWinPE_v2.3_online|QXWinPE_v2.3.wim" "QXWinPE_v2.3_udisk|QXWinPE_v2.3_udisk.7z"
    "QXWinPE_Plus_online|QXWinPE_Plus.wim" "QXWinPE_Plus_udisk|QXWinPE_Plus_udisk.7z")
  for arch in x64 x86; do
    for key in win7-fix-KB4490628-$arch Windows6.1-KB2990941-v3-$arch Windows6.1-KB3087873-v2-$arch \
      win7-fix-KB4474419-v3-$arch; do
      printf 'MSCF %s\r\n' "$key" >"$dir/$key.msu"
      entries+=("$key|$key.msu")
    done
    local sys
    for sys in Win7 Win10; do
      local name="Devices_$sys$arch"
      local tree="$WORK/$name"
      mkdir -p "$tree"
      printf '[Version]\r\nSignature="$Windows NT$"\r\nClass=Net\r\n' >"$tree/qxnet.inf"
      (cd "$tree" && 7z a -t7z -bd "$dir/$name.7z" . >/dev/null)
      dbs+=("$dir/$name.db")
      entries+=("${name}_db|$name.db" "${name}_7z|$name.7z")
    done
    local daemon="$WORK/daemon-$arch"
    mkdir -p "$daemon"
    printf 'QXSysReNewDaemon %s 1.1\r\n' "$arch" >"$daemon/QXSysReNewDaemon.exe"
    (cd "$daemon" && 7z a -t7z -bd "$dir/QXSysReNewDaemon_$arch.7z" . >/dev/null)
    entries+=("Daemon${arch^^}_v1.1|QXSysReNewDaemon_$arch.7z")
  done
  # The driver lists, one small SQLite database per pack, made by one Python run.
  python3 -c 'import sqlite3, sys
for path in sys.argv[1:]:
    db = sqlite3.connect(path)
    db.execute("create table devices (hardware_id text primary key, package text)")
    db.execute("insert into devices values (?, ?)", ("PCI\\VEN_FFFE&DEV_0E01", "qxnet.inf"))
    db.commit()
    db.close()' "${dbs[@]}"
  local list=() entry file
  for entry in "${entries[@]}"; do
    IFS='|' read -r key file <<<"$entry"
    list+=("\"$key\":{\"file_name\":\"$file\",\"file_size\":$(stat -c %s "$dir/$file"),\
\"file_md5\":\"$(md5sum "$dir/$file" | cut -d' ' -f1)\",\"url\":\"{base}/files/resources/$file\"}")
  done
  printf '{%s}\n' "$(IFS=,; echo "${list[*]}")" >"$OUT/resources.json"
}

catalogue
drivers
resources
config
users
update
accounts
codesign
tools >"$OUT/tools.json"
