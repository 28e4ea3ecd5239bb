#!/usr/bin/env bash
# usage: bench/online_download.sh   (QX_BENCH_SIZE=BYTES: the resource, 512 MiB by default;
# QX_BENCH_PE_SIZE=BYTES: the PE image's payload, 256 MiB by default; QX_BUILD_DIR=DIR: the tree
# whose programs run)
# The online reinstall's download page, three runs each in turn, medians in seconds:
# - one resource file through the pipeline's resource step (`bench-online-download resource`:
#   download, digest, download log, Wi-Fi backup, and the step's one-second pause before each file)
#   against `curl -s -o F && md5sum F` of the same bytes; each run starts without the file.
# - the PE preparation's two 7-Zip runs (`bench-online-download repack`, the program folder's
#   7z.exe started as the product starts it) against the same two `7z a` lines run directly, each
#   on a fresh copy of the image.
# The program times its step itself: the running product does not start a process for it.
# Prints: resource_s curl_md5_s resource_vs_curl (curl_md5_s / resource_s, target >= 0.8), and
# repack_s sevenzip_s repack_vs_7z (repack_s / sevenzip_s, target <= 1.2).
case "${1:-}" in -h | --help) sed -n '2,/^[^#]/s/^# \{0,1\}//p' "$0"; exit 0 ;; esac
set -euo pipefail
. "$(dirname "$0")/server.sh"
size=${QX_BENCH_SIZE:-536870912}
pe_size=${QX_BENCH_PE_SIZE:-268435456}

mkdir -p "$work/srv/files"
head -c "$size" /dev/urandom > "$work/srv/files/big.bin"
md5=$(md5sum "$work/srv/files/big.bin" | cut -d' ' -f1)
start_server "$work/srv"
base=$(server_base)
ca="$work/srv/tls/ca.pem"
m="$work/m"
"$bin/qxmachine" init "$m" > /dev/null
"$bin/qxmachine" install "$m" --server "$base" --server-data "$work/srv" --program
export QX_MACHINE="$m"

# A PE image as the preparation finds it, and the tree it adds (the run configuration, the PE-side
# program and the wallpapers).
mkdir -p "$work/tree/Windows/System32" "$m/drives/C/pe/mount/Program Files/QXPE" \
  "$m/drives/C/pe/mount/Windows/Web/Wallpaper/Windows"
# In files of 4 MiB, as a PE's are: 7-Zip refuses to update an image holding one big incompressible file.
head -c "$pe_size" /dev/urandom | split -b 4194304 - "$work/tree/Windows/System32/part"
wimlib-imagex capture "$work/tree" "$work/pe.wim" PE > /dev/null
mount="$m/drives/C/pe/mount"
head -c 600 /dev/urandom | base64 > "$mount/Program Files/QXPE/identifier"
head -c 2000000 /dev/urandom > "$mount/Program Files/QXPE/QXSysRenewPE.exe"
for n in img0 img1; do head -c 300000 /dev/urandom > "$mount/Windows/Web/Wallpaper/Windows/$n.jpg"; done
image="$m/drives/C/pe/QXWinPE_v2.3.wim"

now() { date +%s.%N; }
since() { awk -v s="$1" -v e="$(now)" 'BEGIN { printf "%.3f\n", e - s }'; }
median() { printf '%s\n' "$@" | sort -g | sed -n 2p; }

resource_run() {
  local target="$m/drives/D/\$\$QXReNewSystem\$\$/pe/big.bin"
  rm -f "$target"
  "$bin/bench-online-download" resource "$base/files/big.bin" big.bin "$size" "$md5"
  [ "$(md5sum < "$target" | cut -d' ' -f1)" = "$md5" ] || { echo "resource: wrong digest" >&2; exit 1; }
}
curl_run() {
  local start
  rm -f "$work/out.bin"
  start=$(now)
  curl -s -o "$work/out.bin" --cacert "$ca" "$base/files/big.bin" && md5sum "$work/out.bin" > "$work/out.md5"
  since "$start"
  [ "$(cut -d' ' -f1 "$work/out.md5")" = "$md5" ] || { echo "curl: wrong digest" >&2; exit 1; }
}
repack_run() {
  cp "$work/pe.wim" "$image"
  "$bin/bench-online-download" repack 'C:\pe\QXWinPE_v2.3.wim' 'C:\pe\mount'
  wimlib-imagex dir "$image" 1 | grep -c '^/Program Files/QXPE/identifier$' > /dev/null || { echo "repack: no identifier" >&2; exit 1; }
}
sevenzip_run() {
  local start
  cp "$work/pe.wim" "$work/direct.wim"
  start=$(now)
  7z a "$work/direct.wim" -o/ "$mount/Program Files" > /dev/null
  7z a "$work/direct.wim" -o/ "$mount/Windows" > /dev/null
  since "$start"
}

resource=() curl=() repack=() sevenzip=()
for _ in 1 2 3; do
  resource+=("$(resource_run)")
  curl+=("$(curl_run)")
  repack+=("$(repack_run)")
  sevenzip+=("$(sevenzip_run)")
done
awk -v n="$size" -v r="$(median "${resource[@]}")" -v c="$(median "${curl[@]}")" \
  -v p="$(median "${repack[@]}")" -v z="$(median "${sevenzip[@]}")" \
  'BEGIN { printf "size=%d resource_s=%s curl_md5_s=%s resource_vs_curl=%.2f\n", n, r, c, c / r
           printf "repack_s=%s sevenzip_s=%s repack_vs_7z=%.2f\n", p, z, p / z }'
