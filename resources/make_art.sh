#!/usr/bin/env bash
# Makes the program's own art with ImageMagick (and icotool to pack the icon):
#   icons/ICON_LOGO.ico              16-192 px; 16-48 as DIB entries, 64-192 as PNG entries
#   images/loading_dotted_v3.gif     50 x 12, 38 frames, delay 4 hundredths, loops
#   images/star_grey.png, star_gold.png  20 x 20 five-pointed stars (rating: not chosen, chosen)
#   fonts/Setup.ttf                  by fonts/make_setup_font.py (python3-fonttools)
# Run from this folder; the outputs are committed.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

logo() {  # size → PNG: a blue rounded square with a white ring and dot
  local s=$1 r=$(( $1 / 5 )) c=$(( $1 / 2 )) ring=$(( $1 * 3 / 10 )) dot=$(( $1 / 10 + 1 ))
  local w=$(( $1 / 12 + 1 ))
  convert -size "${s}x${s}" xc:none \
    -fill '#2F97FF' -draw "roundrectangle 0,0,$((s - 1)),$((s - 1)),$r,$r" \
    -fill none -stroke white -strokewidth "$w" -draw "circle $c,$c $((c + ring)),$c" \
    -stroke none -fill white -draw "circle $c,$c $((c + dot)),$c" \
    "PNG32:$work/logo$s.png"
}
dib=() png=()
for s in 16 24 32 48; do logo "$s"; dib+=("$work/logo$s.png"); done
for s in 64 128 192; do logo "$s"; png+=(-r "$work/logo$s.png"); done
mkdir -p "$here/icons" "$here/images"
icotool -c -o "$here/icons/ICON_LOGO.ico" "${dib[@]}" "${png[@]}"

# Five dots; a bright dot runs from left to right and back over 38 frames.
frames=()
for i in $(seq 0 37); do
  pos=$(( i < 19 ? i : 37 - i ))
  hx=$(( 5 + pos * 40 / 18 ))
  args=()
  for k in 0 1 2 3 4; do args+=(-fill '#C8C8C8' -draw "circle $((5 + k * 10)),6 $((5 + k * 10 + 3)),6"); done
  convert -size 50x12 xc:none "${args[@]}" -fill '#2F97FF' -draw "circle $hx,6 $((hx + 4)),6" \
    "PNG32:$work/dot$(printf %02d "$i").png"
  frames+=("$work/dot$(printf %02d "$i").png")
done
convert -dispose Background -delay 4 -loop 0 "${frames[@]}" "$here/images/loading_dotted_v3.gif"

# Five-pointed stars: outer radius 9.5, inner 4, centred in 20 x 20.
star() {  # colour file
  local pts="" k
  for k in $(seq 0 9); do
    pts+=$(awk -v k="$k" 'BEGIN { r = (k % 2) ? 4 : 9.5; a = -1.5707963 + k * 0.6283185;
      printf "%.2f,%.2f ", 10 + r * cos(a), 10.3 + r * sin(a) }')
  done
  convert -size 20x20 xc:none -fill "$1" -draw "polygon $pts" "PNG32:$2"
}
star '#C8C8C8' "$here/images/star_grey.png"
star '#FFB400' "$here/images/star_gold.png"

/usr/bin/python3 "$here/fonts/make_setup_font.py" "$here/fonts/Setup.ttf"

# The dark tool tip's arrow: 18 x 18, pointing down, the frame's fill and border colours.
convert -size 18x18 xc:none -fill '#1C1C22' -stroke '#49494e' -strokewidth 1 -draw "polygon 1,0.5 16,0.5 8.5,12" \
  "PNG32:$here/images/tooltip_arrow.png"

# Popup menus (the overseas caption's menu): placeholder art of our own.
#   images/gs_bg_menu_round.png  24 x 24 frame: a light rounded panel with a grey edge (margin 8)
#   images/gs_bg_round_item.png  3 states of 24 x 24 side by side: nothing, a rounded selection, nothing
convert -size 24x24 xc:none -fill '#F5F5F5' -stroke '#DCDCDC' -strokewidth 1 \
  -draw "roundrectangle 0.5,0.5 22.5,22.5 6,6" "PNG32:$here/images/gs_bg_menu_round.png"
convert -size 24x24 xc:none "PNG32:$work/item_off.png"
convert -size 24x24 xc:none -fill '#E3EEFF' -draw "roundrectangle 1,1 22,22 5,5" "PNG32:$work/item_on.png"
convert "$work/item_off.png" "$work/item_on.png" "$work/item_off.png" +append "PNG32:$here/images/gs_bg_round_item.png"
# The dialogs' shadow frame: 24 x 24, a 7-pixel border that darkens towards a white inside
# (a nine-grid skin with margins of 8).
args=()
for k in 0 1 2 3 4 5 6; do
  args+=(-fill "rgba(0,0,0,$(awk -v k="$k" 'BEGIN { printf "%.3f", 0.02 + k * 0.02 }'))"
    -draw "roundrectangle $k,$k,$((23 - k)),$((23 - k)),$((8 - k)),$((8 - k))")
done
convert -size 24x24 xc:none "${args[@]}" -fill white -draw "rectangle 7,7,16,16" "PNG32:$here/images/bg_border_shadow.png"

# The tip dialog's close button: four 16 x 16 states side by side (normal, hover, pressed,
# disabled), a cross on a round face.
close=()
for face in none '#E5E5E5' '#CCCCCC' none; do
  close+=("$work/close${#close[@]}.png")
  ink=$([ "${#close[@]}" = 4 ] && echo '#C8C8C8' || echo '#666666')
  convert -size 16x16 xc:none -fill "$face" -draw "circle 8,8 8,1" -stroke "$ink" -strokewidth 1.5 \
    -draw "line 5,5 11,11" -draw "line 11,5 5,11" "PNG32:${close[-1]}"
done
convert "${close[@]}" +append "PNG32:$here/images/btn_tip_close.png"
