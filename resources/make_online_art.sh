#!/usr/bin/env bash
# usage: resources/make_online_art.sh
# Makes the online page's error and dashboard pictures with ImageMagick:
#   images/online/error/PNG_ICON_ERROR_TIP.png      32 x 32 red disc with a white mark
#   images/online/error/PNG_ICON_WARNING.png        20 x 20 orange triangle with a white mark
#   images/online/error/PNG_SUCCESS_AD.png          790 x 180 the disk cleaner's picture
#   images/online/dashboard/PNG_DASHBOARD_LOADING.png  48 x 48 blue ring with a gap
#   images/online/dashboard/PNG_ANIMATE_BTN_RENEW.png  8 frames of 240 x 56 side by side: a light
#                                                      band sweeping over the blue button
# Run from anywhere; the outputs are committed.
case "${1:-}" in -h | --help) sed -n '2,/^[^#]/s/^# \{0,1\}//p' "$0"; exit 0 ;; esac
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
err=$here/images/online/error dash=$here/images/online/dashboard
mkdir -p "$err" "$dash"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

convert -size 32x32 xc:none -fill '#F4514D' -draw 'circle 16,16 16,1' -fill white \
  -draw 'roundrectangle 14,7 18,20 2,2' -draw 'circle 16,25 16,23' "PNG32:$err/PNG_ICON_ERROR_TIP.png"
convert -size 20x20 xc:none -fill '#FF9F2E' -draw 'polygon 10,1 19,18 1,18' -fill white \
  -draw 'rectangle 9,6 11,12' -draw 'rectangle 9,14 11,16' "PNG32:$err/PNG_ICON_WARNING.png"
# A disk with a sweep of light and three shrinking bars: space made free.
convert -size 790x180 gradient:'#3D8BFD-#6FB3FF' -rotate -90 -resize '790x180!' \
  -fill '#FFFFFF' -draw 'roundrectangle 60,50 180,130 12,12' -fill '#3D8BFD' -draw 'circle 120,90 120,70' \
  -fill '#FFFFFF' -draw 'circle 120,90 120,84' \
  -fill '#FFFFFFCC' -draw 'roundrectangle 240,60 640,76 8,8' -fill '#FFFFFF99' -draw 'roundrectangle 240,90 520,106 8,8' \
  -fill '#FFFFFF66' -draw 'roundrectangle 240,120 400,136 8,8' \
  -fill '#FFB400' -draw 'roundrectangle 660,70 740,110 20,20' "PNG32:$err/PNG_SUCCESS_AD.png"

convert -size 48x48 xc:none -fill none -stroke '#2786DF' -strokewidth 5 -draw 'arc 5,5 43,43 -60,240' \
  "PNG32:$dash/PNG_DASHBOARD_LOADING.png"
frames=()
for i in 0 1 2 3 4 5 6 7; do
  x=$((i * 40 - 40))
  convert -size 240x56 xc:none -fill '#2786DF' -draw 'roundrectangle 0,0 239,55 28,28' \
    \( -size 240x56 xc:none -fill '#FFFFFF55' -draw "polygon $x,0 $((x + 36)),0 $((x + 16)),55 $((x - 20)),55" \) \
    -compose atop -composite "PNG32:$work/f$i.png"
  frames+=("$work/f$i.png")
done
convert "${frames[@]}" +append "PNG32:$dash/PNG_ANIMATE_BTN_RENEW.png"
