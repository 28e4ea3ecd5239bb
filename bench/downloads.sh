#!/usr/bin/env bash
# usage: bench/downloads.sh   (QX_BENCH_SIZE=BYTES; QX_BUILD_DIR=DIR: the tree whose programs run)
# The downloads against curl: a file (1 GiB, or QX_BENCH_SIZE bytes) from the maker's server on
# loopback, medians of three runs each, taken in turns. Prints
#   download_vs_curl  curl_s / qxdev http download (digest as it arrives)
#   file_vs_curl      curl_s / qxdev http file (resumable download)
#   engine_vs_curl    curl_s / qxdev http engine (the second engine, trusting the machine's roots)
#   verify_overhead   qxdev http download / bench-http-download (no digest)
#   md5_after_curl_s  curl -o then md5sum, for comparison
#   file_rss_mb       peak RSS of qxdev http file
#   async_vs_curl     four files of a quarter the size on one loop against curl --parallel
case "${1:-}" in -h | --help) sed -n '2,/^[^#]/s/^# \{0,1\}//p' "$0"; exit 0 ;; esac
set -euo pipefail
. "$(dirname "$0")/server.sh"
size=${QX_BENCH_SIZE:-1073741824}
quarter=$((size / 4))

mkdir -p "$work/srv/files"
head -c "$size" /dev/urandom > "$work/srv/files/big.bin"
for i in 1 2 3 4; do head -c "$quarter" /dev/urandom > "$work/srv/files/q$i.bin"; done
start_server "$work/srv"
base="$(server_base)/files"
url="$base/big.bin"
ca="$work/srv/tls/ca.pem"
"$bin/qxmachine" init "$work/m" > /dev/null
"$bin/qxmachine" trust add "$work/m" "$ca" > /dev/null
export QX_MACHINE="$work/m"
out="$work/m/drives/D/dl/out.bin"
mkdir -p "$work/m/drives/D/dl"

seconds() {  # runs the command quietly, prints its wall time
  local start end
  start=$(date +%s.%N)
  "$@" > /dev/null
  end=$(date +%s.%N)
  rm -f "$out" "$work"/q*.out
  awk -v s="$start" -v e="$end" 'BEGIN { printf "%.3f\n", e - s }'
}
median() { printf '%s\n' "$@" | sort -g | sed -n 2p; }
curl_md5() { curl -s -o "$out" --cacert "$ca" "$url" && md5sum "$out"; }
rss_mb() {  # peak resident set of the command's children, in MiB
  python3 -c 'import resource, subprocess, sys
subprocess.run(sys.argv[1:], check=True, stdout=subprocess.DEVNULL)
print("%.1f" % (resource.getrusage(resource.RUSAGE_CHILDREN).ru_maxrss / 1024))' "$@"
}

curl_t=() download=() plain=() file=() engine=() md5=() async=() parallel=()
for _ in 1 2 3; do
  curl_t+=("$(seconds curl -s -o "$out" --cacert "$ca" "$url")")
  download+=("$(seconds "$bin/qxdev" http download "$url" 'D:\dl' out.bin --size "$size" --ca "$ca")")
  plain+=("$(seconds "$bin/bench-http-download" "$url" "$ca" "$out")")
  file+=("$(seconds "$bin/qxdev" http file "$url" 'D:\dl\out.bin' --ca "$ca")")
  engine+=("$(seconds "$bin/qxdev" http engine dlengine.dll "$url" 'D:\dl' out.bin)")
  md5+=("$(seconds curl_md5)")
  async+=("$(seconds "$bin/qxdev" http async "$base/q1.bin" "$base/q2.bin" "$base/q3.bin" "$base/q4.bin" --ca "$ca")")
  parallel+=("$(seconds curl -s --parallel --parallel-max 4 --cacert "$ca" \
    -o "$work/q1.out" "$base/q1.bin" -o "$work/q2.out" "$base/q2.bin" \
    -o "$work/q3.out" "$base/q3.bin" -o "$work/q4.out" "$base/q4.bin" 2> /dev/null)")
done
file_rss=$(rss_mb "$bin/qxdev" http file "$url" 'D:\dl\out.bin' --ca "$ca")
awk -v c="$(median "${curl_t[@]}")" -v d="$(median "${download[@]}")" -v p="$(median "${plain[@]}")" \
  -v f="$(median "${file[@]}")" -v g="$(median "${engine[@]}")" -v m="$(median "${md5[@]}")" -v a="$(median "${async[@]}")" \
  -v q="$(median "${parallel[@]}")" -v r="$file_rss" -v n="$size" 'BEGIN {
    printf "size=%d curl_s=%s download_s=%s plain_s=%s file_s=%s engine_s=%s md5_after_curl_s=%s\n", n, c, d, p, f, g, m
    printf "download_vs_curl=%.2f file_vs_curl=%.2f engine_vs_curl=%.2f verify_overhead=%.2f file_rss_mb=%s async_vs_curl=%.2f\n",
      c / d, c / f, c / g, d / p, r, q / a
  }'
