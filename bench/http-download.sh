#!/usr/bin/env bash
# usage: bench/http-download.sh   (QX_BUILD_DIR=DIR: the tree whose programs run)
# The HTTP client against curl -o: 1 GiB from the maker's server on loopback, three runs each,
# medians in seconds. Prints: size=... client_s=... curl_s=... ratio=curl_s/client_s
case "${1:-}" in -h | --help) sed -n '2,/^[^#]/s/^# \{0,1\}//p' "$0"; exit 0 ;; esac
set -euo pipefail
. "$(dirname "$0")/server.sh"
size=1073741824

mkdir -p "$work/files"
head -c "$size" /dev/urandom > "$work/files/big.bin"
start_server "$work"
url="$(server_base)/files/big.bin"
ca="$work/tls/ca.pem"

seconds() {  # runs the command, prints its wall time
  local start end
  start=$(date +%s.%N)
  "$@"
  end=$(date +%s.%N)
  [ "$(stat -c %s "$work/out.bin")" = "$size" ] || { echo "short download: $*" >&2; exit 1; }
  rm -f "$work/out.bin"
  awk -v s="$start" -v e="$end" 'BEGIN { printf "%.3f\n", e - s }'
}
median() { printf '%s\n' "$@" | sort -g | sed -n 2p; }

# Turn about, so that a change in the machine's load falls on both.
client=() curl=()
for _ in 1 2 3; do
  client+=("$(seconds "$bin/bench-http-download" "$url" "$ca" "$work/out.bin")")
  curl+=("$(seconds curl -s -o "$work/out.bin" --cacert "$ca" "$url")")
done
client_s=$(median "${client[@]}")
curl_s=$(median "${curl[@]}")
awk -v n="$size" -v c="$client_s" -v u="$curl_s" \
  'BEGIN { printf "size=%d client_s=%s curl_s=%s ratio=%.2f\n", n, c, u, u / c }'
