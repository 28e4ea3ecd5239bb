#!/usr/bin/env bash
# usage: resources/make_online_select_art.sh
# Makes the image selection's pictures with ImageMagick (images/online/select/):
#   PNG_SYSTEM_<NAME>.png and PNG_SYSTEM_<NAME>_DISABLE.png  66 x 66 tile icons: a rounded square
#     with the edition's or the family's short mark; the disabled one in greys
#   PNG_SYSTEM_IMAGE_LOADING.png  120 x 120 grey ring with a blue arc: the catalogue is loading
#   PNG_TIP_REASON.png            14 x 14 grey circle with "?": why a tile cannot be installed
#   PNG_ICON_REFRESH.png          16 x 16 blue circular arrow
# Run from anywhere; the outputs are committed.
case "${1:-}" in -h | --help) sed -n '2,/^[^#]/s/^# \{0,1\}//p' "$0"; exit 0 ;; esac
set -euo pipefail
out=$(cd "$(dirname "$0")" && pwd)/images/online/select
mkdir -p "$out"
font=$(fc-match -f '%{file}' 'sans:bold')

icon() { # name colour mark
  local args=(-size 66x66 xc:none -fill "$2" -draw 'roundrectangle 3,3 62,62 12,12' -fill white -gravity center)
  args+=(-font "$font")
  # A mark of four letters ("Home") fits the square only smaller.
  local size=20
  [ ${#3} -gt 3 ] && size=15
  convert "${args[@]}" -pointsize "$size" -annotate +0+0 "$3" "PNG32:$out/PNG_SYSTEM_$1.png"
  convert "$out/PNG_SYSTEM_$1.png" -colorspace Gray -fill '#FFFFFF' -colorize 35% "PNG32:$out/PNG_SYSTEM_$1_DISABLE.png"
}
icon PROFESSIONAL '#2786DF' Pro
icon ENTERPRISE '#5B5FD6' Ent
icon HOME '#2BB673' Home
icon EDUCATION '#FF9F43' Edu
icon ULTIMATE '#8E44AD' Ult
icon WIN7 '#3D8BFD' 7
icon WIN8 '#0FA3B1' 8
icon WIN10 '#1E88E5' 10
icon WIN11 '#1565C0' 11

convert -size 120x120 xc:none -fill none -stroke '#E3E7ED' -strokewidth 8 -draw 'circle 60,60 60,24' \
  -stroke '#2786DF' -draw 'arc 24,24 96,96 200,320' "PNG32:$out/PNG_SYSTEM_IMAGE_LOADING.png"
convert -size 14x14 xc:none -fill '#B5B5B5' -draw 'circle 7,7 7,0' -fill white -gravity center -font "$font" -pointsize 11 \
  -annotate +0+0 '?' "PNG32:$out/PNG_TIP_REASON.png"
convert -size 16x16 xc:none -fill none -stroke '#2786DF' -strokewidth 2 -draw 'arc 2,2 14,14 40,330' \
  -fill '#2786DF' -stroke none -draw 'polygon 10,1 15,5 9,7' "PNG32:$out/PNG_ICON_REFRESH.png"
