#!/usr/bin/env bash
# usage: resources/make_bars_art.sh
# Makes the main window's caption and bottom bar art with ImageMagick:
#   images/main/btn_caption_{menu,min,max,restore,close}.png  4 states of 30 x 30 side by side
#                                    (normal, hover, pressed, disabled): a glyph, the faces a pixel
#                                    in from the cell's edge so a scaled strip does not bleed
#   images/main/head_default.png     24 x 24 round avatar placeholder
#   images/main/icon_{website,kefu,download}[_white].png  4 states of 20 x 20: a 16 x 16 glyph at the
#                                    left, drawn with a nine-grid margin of 18 so text can follow it
# Run from anywhere; the outputs are committed.
case "${1:-}" in -h | --help) sed -n '2,/^[^#]/s/^# \{0,1\}//p' "$0"; exit 0 ;; esac
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
out=$here/images/main
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir -p "$out"
strip() {  # out cells... → one row without time stamps
  local dest=$1
  shift
  convert "$@" +append -define png:exclude-chunks=date,time "PNG32:$dest"
}

# Caption buttons: a grey glyph; hover and pressed on a darker blue face with the glyph in blue
# (the close button: white on red).
caption() {  # name hover pressed hover-ink draw-arguments...
  local name=$1 hover=$2 pressed=$3 lit=$4 cells=() i=0
  shift 4
  for face in none "$hover" "$pressed" none; do
    local ink='#555555'
    [ "$i" -eq 1 ] || [ "$i" -eq 2 ] && ink=$lit
    [ "$i" -eq 3 ] && ink='#C8C8C8'
    convert -size 30x30 xc:none -fill "$face" -draw "rectangle 1,1 28,28" -fill none -stroke "$ink" \
      -strokewidth 1.5 "$@" "PNG32:$work/$name$i.png"
    cells+=("$work/$name$i.png")
    i=$((i + 1))
  done
  strip "$out/btn_caption_$name.png" "${cells[@]}"
}
blue=('#D3E8FA' '#BFDDF7' '#2786DF')
caption menu "${blue[@]}" -draw "line 9,10.5 21,10.5" -draw "line 9,15 21,15" -draw "line 9,19.5 21,19.5"
caption min "${blue[@]}" -draw "line 9.5,15.5 20.5,15.5"
caption max "${blue[@]}" -draw "rectangle 9.5,9.5 20.5,20.5"
caption restore "${blue[@]}" -draw "rectangle 9.5,12.5 17.5,20.5" \
  -draw "polyline 12.5,12.5 12.5,9.5 20.5,9.5 20.5,17.5 17.5,17.5"
caption close '#E81123' '#C50F1F' '#FFFFFF' -draw "line 10,10 20,20" -draw "line 20,10 10,20"

# The avatar before the user's own picture: a grey head and shoulders in a light circle.
convert -size 24x24 xc:none -fill '#D6E4F0' -draw "circle 12,12 12,0.5" -fill '#8FA9C2' \
  -draw "circle 12,9.5 12,5" -draw "ellipse 12,21 7,5.5 180,360" \
  -define png:exclude-chunks=date,time "PNG32:$out/head_default.png"

# Bottom bar icons: one glyph in four states (the pressed one a shade darker, the disabled one grey).
icon() {  # name colour pressed draw-arguments...
  local name=$1 colour=$2 pressed=$3 cells=() i=0
  shift 3
  for ink in "$colour" "$colour" "$pressed" '#C8C8C8'; do
    convert -size 20x20 xc:none -fill none -stroke "$ink" -strokewidth 1.4 "$@" "PNG32:$work/$name$i.png"
    cells+=("$work/$name$i.png")
    i=$((i + 1))
  done
  strip "$out/icon_$name.png" "${cells[@]}"
}
website=(-draw "circle 8,10 8,3" -draw "ellipse 8,10 3,7 0,360" -draw "line 1,10 15,10")
kefu=(-draw "arc 2,4 14,16 180,360" -draw "roundrectangle 1,10 4,15 1,1" -draw "roundrectangle 12,10 15,15 1,1"
  -draw "polyline 13.5,15 13.5,17 10,17")
download=(-draw "line 8,3 8,13" -draw "polyline 4,9.5 8,13.5 12,9.5" -draw "line 2,17 14,17")
for variant in "" _white; do
  colour='#2786DF' pressed='#005FB8'
  [ "$variant" = _white ] && colour='#F2F2F2' pressed='#FFFFFF'
  icon "website$variant" "$colour" "$pressed" "${website[@]}"
  icon "kefu$variant" "$colour" "$pressed" "${kefu[@]}"
  icon "download$variant" "$colour" "$pressed" "${download[@]}"
done
