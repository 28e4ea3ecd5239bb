#!/usr/bin/env bash
# usage: bench/p2sp-download.sh   (QX_BENCH_SIZE=BYTES; QX_BUILD_DIR=DIR: the tree whose programs run)
# The P2SP downloader against curl -o: 1 GiB from the maker's server on loopback (the CDN route
# with its download token, curl on the plain route), three runs each in turn, medians in seconds.
# Prints: size=... p2sp_s=... curl_s=... p2sp_vs_curl=curl_s/p2sp_s (target >= 0.95)
case "${1:-}" in -h | --help) sed -n '2,/^[^#]/s/^# \{0,1\}//p' "$0"; exit 0 ;; esac
set -euo pipefail
. "$(dirname "$0")/server.sh"
size=${QX_BENCH_SIZE:-1073741824}

mkdir -p "$work/srv/files"
head -c "$size" /dev/urandom > "$work/srv/files/big.bin"
printf '%s\n' '{"code":200,"data":{"app_id_xl":"qx-bench","ReportSwitch":"0"}}' > "$work/srv/config.json"
start_server "$work/srv"
base=$(server_base)
ca="$work/srv/tls/ca.pem"
"$bin/qxmachine" init "$work/m" > /dev/null
"$bin/qxmachine" install "$work/m" --server "$base" --server-data "$work/srv"
export QX_MACHINE="$work/m"
out="$work/m/drives/D/bench/big.bin"

seconds() {  # runs the command, prints its wall time
  local file=$1 start end
  shift
  start=$(date +%s.%N)
  "$@"
  end=$(date +%s.%N)
  [ "$(stat -c %s "$file")" = "$size" ] || { echo "short download: $*" >&2; exit 1; }
  rm -f "$file"
  awk -v s="$start" -v e="$end" 'BEGIN { printf "%.3f\n", e - s }'
}
median() { printf '%s\n' "$@" | sort -g | sed -n 2p; }

p2sp=() curl=()
for _ in 1 2 3; do
  p2sp+=("$(seconds "$out" "$bin/bench-p2sp-download" "$base/downs-win-ph9dhk/files/big.bin" 'D:\bench' big.bin)")
  curl+=("$(seconds "$work/out.bin" curl -s -o "$work/out.bin" --cacert "$ca" "$base/files/big.bin")")
done
p2sp_s=$(median "${p2sp[@]}")
curl_s=$(median "${curl[@]}")
awk -v n="$size" -v p="$p2sp_s" -v u="$curl_s" \
  'BEGIN { printf "size=%d p2sp_s=%s curl_s=%s p2sp_vs_curl=%.2f\n", n, p, u, u / p }'
