#!/usr/bin/env bash
# usage: resources/make_bootkeys_art.sh
# Makes the boot-key table's tab buttons with ImageMagick:
#   images/dialogs/PNG_BTN_{COMPUTER_DIY,NOTEBOOK,BRAND_COMPUTER}.png  4 states of 120 x 40 side by
#                                    side (normal, hover, pressed or checked, disabled): a rounded
#                                    face with a 24 x 24 glyph 18 pixels in, left of the text
# Run from anywhere; the outputs are committed.
case "${1:-}" in -h | --help) sed -n '2,/^[^#]/s/^# \{0,1\}//p' "$0"; exit 0 ;; esac
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
out=$here/images/dialogs
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir -p "$out"

cell() {  # kind face border glyph-colour out
  local c=$4 g
  case $1 in
    diy) g=(-fill none -stroke "$c" -strokewidth 2 -draw 'roundrectangle 23,9 37,31 2,2'
      -stroke none -fill "$c" -draw 'rectangle 27,13 33,15' -draw 'circle 30,25 31.5,25') ;;
    notebook) g=(-fill none -stroke "$c" -strokewidth 2 -draw 'roundrectangle 21,11 39,25 2,2'
      -stroke none -fill "$c" -draw 'roundrectangle 18,27 42,30 1,1') ;;
    brand) g=(-fill none -stroke "$c" -strokewidth 2 -draw 'roundrectangle 19,9 41,25 2,2'
      -stroke none -fill "$c" -draw 'rectangle 29,26 31,29' -draw 'roundrectangle 24,29 36,31 1,1') ;;
  esac
  convert -size 120x40 xc:none -fill "$2" -stroke "$3" -strokewidth 1 \
    -draw 'roundrectangle 0.5,0.5 119.5,39.5 4,4' "${g[@]}" "PNG32:$5"
}
for pair in diy:COMPUTER_DIY notebook:NOTEBOOK brand:BRAND_COMPUTER; do
  kind=${pair%%:*} name=${pair#*:}
  cell "$kind" '#FFFFFF' '#D9D9D9' '#666666' "$work/0.png"
  cell "$kind" '#4A9BE6' '#4A9BE6' '#FFFFFF' "$work/1.png"
  cell "$kind" '#2786DF' '#2786DF' '#FFFFFF' "$work/2.png"
  cell "$kind" '#F5F5F5' '#E5E5E5' '#BBBBBB' "$work/3.png"
  convert "$work/0.png" "$work/1.png" "$work/2.png" "$work/3.png" +append -define png:exclude-chunks=date,time \
    "PNG32:$out/PNG_BTN_$name.png"
done
