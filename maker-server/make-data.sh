#!/bin/bash
# usage: maker-server/make-data.sh OUT
# Builds the maker's server data in OUT: small Windows images (one solid ESD per system, one
# image per edition), driver zips, catalogue.json and drivers.json, the update package and
# update.json, and one phone account for the login pages (accounts.json; its new password in
# login.txt, 0600). The server fills "{base}"
# with its own origin when it answers.
case "${1:-}" in -h | --help) sed -n '2,/^[^#]/s/^# \{0,1\}//p' "$0"; exit 0 ;; esac
set -euo pipefail

if [ $# -ne 1 ]; then
  echo "usage: make-data.sh OUT" >&2
  exit 2
fi
OUT=$1
mkdir -p "$OUT/files/images" "$OUT/files/drivers" "$OUT/files/update"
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
      local bits=x64 recommend=0
      [ "$arch" = x86 ] && bits=x86
      [ "${flag:-}" = recommend ] && recommend=1
      mirrors+=("{\"mirror_val\":$(json_text "${val}_${WORDS[$edition]}_$bits"),\"mirror_name\":$(json_text "$edition"),\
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
  printf '%s\n' "{\"$session\":{\"u_id\":\"10086\",\"login_type\":\"wechat\",\"user_type\":\"1\",\"nickname\":\"测试用户\"}}" \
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

catalogue
drivers
config
users
update
accounts
