#!/usr/bin/env bash
# usage: resources/make_online_env_art.sh
# Makes the environment test page's pictures with ImageMagick (images/online/):
#   PNG_ENV_ICON_ONE.png .. PNG_ENV_ICON_FOUR.png  40 x 40 row icons: a gear, a window, a chip,
#                                                  a cloud, each on a tinted disc
#   PNG_ENV_SUCCESS.png                            24 x 24 green disc with a white tick
# Run from anywhere; the outputs are committed.
case "${1:-}" in -h | --help) sed -n '2,/^[^#]/s/^# \{0,1\}//p' "$0"; exit 0 ;; esac
set -euo pipefail
out=$(cd "$(dirname "$0")" && pwd)/images/online
mkdir -p "$out"

convert -size 40x40 xc:none -fill '#E8F2FF' -stroke none -draw 'circle 20,20 20,1' -fill none -stroke '#2F97FF' -strokewidth 3 \
  -draw 'circle 20,20 20,12' -draw 'line 20,6 20,10' -draw 'line 20,30 20,34' -draw 'line 6,20 10,20' \
  -draw 'line 30,20 34,20' "PNG32:$out/PNG_ENV_ICON_ONE.png"
convert -size 40x40 xc:none -fill '#E9F8F0' -stroke none -draw 'circle 20,20 20,1' -fill none -stroke '#2BB673' -strokewidth 3 \
  -draw 'rectangle 10,11 30,29' -draw 'line 10,16 30,16' "PNG32:$out/PNG_ENV_ICON_TWO.png"
convert -size 40x40 xc:none -fill '#FFF3E6' -stroke none -draw 'circle 20,20 20,1' -fill none -stroke '#FF9F43' -strokewidth 3 \
  -draw 'rectangle 13,13 27,27' -draw 'line 17,8 17,12' -draw 'line 23,8 23,12' -draw 'line 17,28 17,32' \
  -draw 'line 23,28 23,32' "PNG32:$out/PNG_ENV_ICON_THREE.png"
convert -size 40x40 xc:none -fill '#F1ECFF' -stroke none -draw 'circle 20,20 20,1' -fill '#8A6CF0' -stroke none \
  -draw 'circle 16,22 16,15' -draw 'circle 24,19 24,11' -draw 'rectangle 10,22 31,28' \
  -draw 'circle 29,24 29,28' "PNG32:$out/PNG_ENV_ICON_FOUR.png"
convert -size 24x24 xc:none -fill '#2BB673' -stroke none -draw 'circle 12,12 12,1' -fill none -stroke white \
  -strokewidth 2.5 -draw 'polyline 6.5,12.5 10.5,16.5 17.5,8.5' "PNG32:$out/PNG_ENV_SUCCESS.png"
