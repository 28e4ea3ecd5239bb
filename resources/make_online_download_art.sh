#!/usr/bin/env bash
# usage: resources/make_online_download_art.sh
# Makes the download page's pictures with ImageMagick (images/online/):
#   PNG_DOWNLOAD_FILE.png    40 x 40 a page with a down arrow on a tinted disc
#   PNG_DOWNLOAD_SYSTEM.png  40 x 40 a disc image with a down arrow on a tinted disc
# Run from anywhere; the outputs are committed.
case "${1:-}" in -h | --help) sed -n '2,/^[^#]/s/^# \{0,1\}//p' "$0"; exit 0 ;; esac
set -euo pipefail
out=$(cd "$(dirname "$0")" && pwd)/images/online
mkdir -p "$out"

convert -size 40x40 xc:none -fill '#E8F2FF' -stroke none -draw 'circle 20,20 20,1' -fill none -stroke '#2F97FF' -strokewidth 2.5 \
  -draw 'polyline 13,9 23,9 28,14 28,31 13,31 13,9' -draw 'line 20.5,14 20.5,25' -draw 'polyline 16.5,21 20.5,25 24.5,21' \
  "PNG32:$out/PNG_DOWNLOAD_FILE.png"
convert -size 40x40 xc:none -fill '#E9F8F0' -stroke none -draw 'circle 20,20 20,1' -fill none -stroke '#2BB673' -strokewidth 2.5 \
  -draw 'circle 20,20 20,9' -draw 'circle 20,20 20,17' -draw 'line 20,24 20,33' -draw 'polyline 16,29 20,33 24,29' \
  "PNG32:$out/PNG_DOWNLOAD_SYSTEM.png"
