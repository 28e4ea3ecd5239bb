#!/usr/bin/env bash
# usage: bench/toolbox.sh   (QX_BUILD_DIR=DIR: the tree whose programs run)
# The toolbox's download (`qxdev toolbox get`: a size probe, then the body block by block into the
# machine) of 256 MiB from the maker's server on loopback against curl -s -o, three runs each in
# turns, medians in seconds; then bench/clean_cache.sh (the cleaner of 20,000 files against
# du -sb; rm -rf; du -sb). Prints: size=... get_s=... curl_s=... ratio=curl_s/get_s (target 0.9 or
# more), then the cleaner's line (target 2.0 or less).
case "${1:-}" in -h | --help) sed -n '2,/^[^#]/s/^# \{0,1\}//p' "$0"; exit 0 ;; esac
set -euo pipefail
. "$(dirname "$0")/server.sh"
size=268435456

mkdir -p "$work/data/files"
head -c "$size" /dev/urandom > "$work/data/files/big.bin"
start_server "$work/data"
url="$(server_base)/files/big.bin"
ca="$work/data/tls/ca.pem"
"$bin/qxmachine" init "$work/m" > /dev/null
"$bin/qxmachine" install "$work/m" --server "$(server_base)" --server-data "$work/data" > /dev/null
export QX_MACHINE="$work/m"
got="$work/m/drives/C/bench/big.exe"

seconds() {  # runs the command, prints its wall time; the file must be whole
  local file=$1 start end
  shift
  start=$(date +%s.%N)
  "$@" > /dev/null
  end=$(date +%s.%N)
  [ "$(stat -c %s "$file")" = "$size" ] || { echo "short download: $*" >&2; exit 1; }
  rm -f "$file"
  awk -v s="$start" -v e="$end" 'BEGIN { printf "%.3f\n", e - s }'
}
median() { printf '%s\n' "$@" | sort -g | sed -n 2p; }

get=() curl=()
for _ in 1 2 3; do
  get+=("$(seconds "$got" "$bin/qxdev" toolbox get "$url" 'C:\bench' big.exe)")
  curl+=("$(seconds "$work/out.bin" curl -s -o "$work/out.bin" --cacert "$ca" "$url")")
done
get_s=$(median "${get[@]}")
curl_s=$(median "${curl[@]}")
awk -v n="$size" -v g="$get_s" -v u="$curl_s" \
  'BEGIN { printf "size=%d get_s=%s curl_s=%s ratio=%.2f\n", n, g, u, u / g }'
QX_BUILD_DIR=${QX_BUILD_DIR:-$top/build} "$top/bench/clean_cache.sh"
