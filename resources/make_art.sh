#!/usr/bin/env bash
# usage: resources/make_art.sh
# Makes the program's own art with ImageMagick (and icotool to pack the icon):
#   icons/ICON_LOGO.ico              16-192 px; 16-48 as DIB entries, 64-192 as PNG entries
#   images/loading_dotted_v3.gif     50 x 12, 38 frames, delay 4 hundredths, loops
#   images/wke_loading.gif           140 x 140, 12 frames, delay 8 hundredths, loops
#   images/star_grey.png, star_gold.png  20 x 20 five-pointed stars (rating: not chosen, chosen)
#   fonts/Setup.ttf                  by fonts/make_setup_font.py (python3-fonttools)
#   images/hardware_info/*.png       the hardware dialog's back button and card icons
#   images/dialogs/*.png             the main dialogs' icons, check box, hint bubble, QR code and tiles
# Run from this folder; the outputs are committed.
case "${1:-}" in -h | --help) sed -n '2,/^[^#]/s/^# \{0,1\}//p' "$0"; exit 0 ;; esac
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
# The maker's pages show the logo's white ring and dot alone on their blue title bars, at 20 x 20
# CSS pixels: drawn at 40 x 40 so that it stays sharp at 200 %.
convert -size 40x40 xc:none -fill none -stroke white -strokewidth 4 -draw "circle 20,20 32,20" \
  -stroke none -fill white -draw "circle 20,20 25,20" -define png:exclude-chunks=date,time \
  "PNG32:$here/../maker-server/pages/static/logo.png"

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

# The web pages' loading view: twelve dots on a ring above the view's text line, a bright dot
# going round clockwise, the three behind it fading back to grey; on the frame's white (a GIF has
# no partial transparency to smooth the dots' edges with).
frames=()
for i in $(seq 0 11); do
  args=()
  for k in $(seq 0 11); do
    age=$(( (i - k + 12) % 12 ))
    colour=$(awk -v a="$age" 'BEGIN { t = a > 3 ? 1 : a / 4; printf "rgb(%d,%d,%d)", 47 + t * 167, 151 + t * 63, 255 - t * 41 }')
    xy=$(awk -v k="$k" 'BEGIN { a = -1.5707963 + k * 0.5235988; printf "%.2f %.2f", 70 + 22 * cos(a), 56 + 22 * sin(a) }')
    set -- $xy
    args+=(-fill "$colour" -draw "circle $1,$2 $(awk -v x="$1" 'BEGIN { printf "%.2f", x + 4 }'),$2")
  done
  convert -size 140x140 xc:white "${args[@]}" "PNG32:$work/ring$(printf %02d "$i").png"
  frames+=("$work/ring$(printf %02d "$i").png")
done
convert -dispose Background -delay 8 -loop 0 "${frames[@]}" "$here/images/wke_loading.gif"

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

# Shared images of the global skins.
#   images/COLOR_WHITE.png, COLOR_GRAY.png  4 x 4 solid fills, stretched as backgrounds
#   images/BG_MENU.png                     24 x 24 popup frame: white, a grey edge (margin 4)
#   images/BTN_MAIN_CLOSE.png              4 states of 30 x 30 (normal, hover, pressed, disabled)
convert -size 4x4 xc:'#FFFFFF' "PNG32:$here/images/COLOR_WHITE.png"
convert -size 4x4 xc:'#F2F2F2' "PNG32:$here/images/COLOR_GRAY.png"
convert -size 24x24 xc:none -fill white -stroke '#D9D9D9' -strokewidth 1 \
  -draw "roundrectangle 0.5,0.5 23.5,23.5 3,3" "PNG32:$here/images/BG_MENU.png"
mainclose=()
for face in none '#E81123' '#C50F1F' none; do
  mainclose+=("$work/mclose${#mainclose[@]}.png")
  ink=$([ "$face" = none ] && echo '#666666' || echo '#FFFFFF')
  [ "${#mainclose[@]}" = 4 ] && ink='#C8C8C8'
  # A clear pixel round each face: scaled, a state does not bleed into its neighbour.
  convert -size 30x30 xc:none -fill "$face" -draw "rectangle 1,1 28,28" -stroke "$ink" -strokewidth 1.5 \
    -draw "line 10,10 20,20" -draw "line 20,10 10,20" "PNG32:${mainclose[-1]}"
done
convert "${mainclose[@]}" +append "PNG32:$here/images/BTN_MAIN_CLOSE.png"

# The toolkit's system images (PNGSYSTEM, named by "XML:SYS_XML_SKIN"): plain light controls.
# Most are 4 states side by side: normal, hover, pressed or checked, disabled.
sys=$here/images/system
mkdir -p "$sys"
row() {  # out cell-images... → one strip
  local out=$1
  shift
  convert "$@" +append "PNG32:$sys/$out.png"
}
box() {  # w h fill edge radius out
  convert -size "$1x$2" xc:none -fill "$3" -stroke "$4" -strokewidth 1 \
    -draw "roundrectangle 0.5,0.5 $(($1 - 1)).5,$(($2 - 1)).5 $5,$5" "PNG32:$6"
}
# Check boxes and radio buttons, 15 x 15: the third state carries the mark.
mark() {  # kind(check|radio) focus(0|1) out
  local cells=() k fill edge
  for k in 0 1 2 3; do
    fill=$([ $k = 3 ] && echo '#F0F0F0' || echo white)
    edge=$([ $k = 1 ] || [ $2 = 1 ] && echo '#2F97FF' || echo '#A0A0A0')
    [ $k = 3 ] && edge='#D0D0D0'
    cells+=("$work/mark$k.png")
    if [ "$1" = check ]; then
      box 15 15 "$fill" "$edge" 2 "${cells[-1]}"
      [ $k = 2 ] && mogrify -fill '#2F97FF' -draw "roundrectangle 0,0 14,14 2,2" -stroke white -strokewidth 2 \
        -fill none -draw "polyline 3,7 6,10 11,4" "${cells[-1]}"
    else
      convert -size 15x15 xc:none -fill "$fill" -stroke "$edge" -draw "circle 7,7 7,0.5" "PNG32:${cells[-1]}"
      [ $k = 2 ] && mogrify -fill '#2F97FF' -stroke none -draw "circle 7,7 7,3.5" "${cells[-1]}"
    fi
  done
  row "$3" "${cells[@]}"
}
mark check 0 SYS_CHECKBOX
mark radio 0 SYS_RADIO
mark check 1 SYS_FOCUS_CHECKBOX
mark radio 1 SYS_FOCUS_RADIO
box 16 16 white '#C8C8C8' 0 "$sys/SYS_BORDER.png"
box 16 16 white '#BFBFBF' 2 "$sys/SYS_EDIT_BORDER.png"
box 16 16 white '#BFBFBF' 2 "$sys/SYS_COMBO_BORDER.png"
box 16 16 white '#D0D0D0' 3 "$sys/SYS_MENU_BORDER.png"
convert -size 16x16 xc:'#F7F9FC' "PNG32:$sys/SYS_WND_BKGND.png"
# Buttons and the caption's buttons: a face per state, with a glyph.
states() {  # out w h glyph-draw faces...
  local out=$1 w=$2 h=$3 cells=() face word g=()
  for word in $4; do g+=("${word//_/ }"); done  # "-draw line_1,2_3,4": underscores stand for blanks
  shift 4
  for face in "$@"; do
    cells+=("$work/st${#cells[@]}.png")
    convert -size "${w}x${h}" xc:none -fill "$face" -stroke none -draw "roundrectangle 0,0 $((w - 1)),$((h - 1)) 3,3" \
      -fill none -stroke '#555555' -strokewidth 1.2 "${g[@]}" "PNG32:${cells[-1]}"
  done
  row "$out" "${cells[@]}"
}
faces=('#F2F2F2' '#E5E5E5' '#D9D9D9' '#F7F7F7')
capfaces=(none '#E5E5E5' '#D9D9D9' none)
states SYS_BTN_NORMAL 24 24 "" "${faces[@]}"
states SYS_BTN_CLOSE 28 24 "-draw line_9,7_19,17 -draw line_19,7_9,17" "${capfaces[@]}"
states SYS_BTN_MINIMIZE 28 24 "-draw line_9,12_19,12" "${capfaces[@]}"
states SYS_BTN_MAXIMIZE 28 24 "-draw rectangle_9.5,7.5_18.5,16.5" "${capfaces[@]}"
states SYS_BTN_RESTORE 28 24 "-draw rectangle_9.5,9.5_16.5,16.5 -draw polyline_11.5,9.5_11.5,7.5_18.5,7.5_18.5,14.5_16.5,14.5" \
  "${capfaces[@]}"
states SYS_DROPBTN 16 16 "-draw polyline_4,6_8,10_12,6" "${faces[@]}"
states SYS_SPIN_UP 16 10 "-draw polyline_4,7_8,3_12,7" "${faces[@]}"
states SYS_SPIN_DOWN 16 10 "-draw polyline_4,3_8,7_12,3" "${faces[@]}"
states SYS_TAB_PAGE 24 24 "" white '#EEF5FF' '#DCEBFF' '#F7F7F7'
states SYS_HEADER 24 24 "" '#F5F5F5' '#EBEBEB' '#E0E0E0' '#F7F7F7'
states SYS_LIST_ITEM 24 24 "" none '#EEF5FF' '#DCEBFF' none
states SYS_SLIDER_THUMB 12 16 "" white '#EEF5FF' '#DCEBFF' '#F0F0F0'
# Tree: toggle (collapsed, collapsed hover, expanded, expanded hover), its check box, its lines.
states SYS_TREE_TOGGLE 12 12 "-draw line_3,6_9,6" white white white white
mogrify -stroke '#555555' -strokewidth 1.2 -draw "line 6,3 6,9" -draw "line 18,3 18,9" "$sys/SYS_TREE_TOGGLE.png"
cp "$sys/SYS_CHECKBOX.png" "$sys/SYS_TREE_CHECKBOX.png"
convert -size 48x16 xc:none -stroke '#C8C8C8' -draw "line 8,0 8,15" -draw "line 24,0 24,8" -draw "line 24,8 31,8" \
  -draw "line 40,0 40,15" -draw "line 40,8 47,8" "PNG32:$sys/SYS_TREE_LINES.png"
convert -size 32x16 xc:none -fill '#888888' -draw "polygon 4,10 8,5 12,10" -draw "polygon 20,6 24,11 28,6" \
  "PNG32:$sys/SYS_HEADER_SORT.png"
# Split bars, progress bars, slider rail.
convert -size 6x16 xc:'#E5E5E5' "PNG32:$sys/SYS_SPLIT_VERT.png"
convert -size 16x6 xc:'#E5E5E5' "PNG32:$sys/SYS_SPLIT_HORZ.png"
box 18 18 '#DDE3EA' '#DDE3EA' 8 "$sys/SYS_PROG_BKGND.png"
box 18 18 '#3366CC' '#3366CC' 8 "$sys/SYS_PROG_BAR.png"
cp "$sys/SYS_PROG_BKGND.png" "$sys/SYS_VERT_PROG_BKGND.png"
cp "$sys/SYS_PROG_BAR.png" "$sys/SYS_VERT_PROG_BAR.png"
box 16 4 '#DDE3EA' '#DDE3EA' 1 "$sys/SYS_SLIDER_RAIL.png"
# The scroll bar: 4 state columns by 8 rows of 14 x 14 (up, down, thumb, rail; vertical then horizontal).
sbcells=()
for part in up down thumb rail left right hthumb hrail; do
  for k in 0 1 2 3; do
    fill=$(echo '#C1C1C1 #A8A8A8 #8F8F8F #DDDDDD' | cut -d' ' -f$((k + 1)))
    c="$work/sb_${part}_$k.png"
    case $part in
      up) convert -size 14x14 xc:none -fill "$fill" -draw "polygon 3,9 7,4 11,9" "PNG32:$c" ;;
      down) convert -size 14x14 xc:none -fill "$fill" -draw "polygon 3,5 7,10 11,5" "PNG32:$c" ;;
      left) convert -size 14x14 xc:none -fill "$fill" -draw "polygon 9,3 4,7 9,11" "PNG32:$c" ;;
      right) convert -size 14x14 xc:none -fill "$fill" -draw "polygon 5,3 10,7 5,11" "PNG32:$c" ;;
      thumb | hthumb) convert -size 14x14 xc:none -fill "$fill" -draw "roundrectangle 3,1 10,12 3,3" "PNG32:$c" ;;
      rail | hrail) convert -size 14x14 xc:'#F4F4F4' "PNG32:$c" ;;
    esac
    [ $part = hthumb ] && mogrify -rotate 90 "$c"
    sbcells+=("$c")
  done
done
rows=()
for r in 0 1 2 3 4 5 6 7; do
  rows+=("$work/sbrow$r.png")
  convert "${sbcells[@]:$((r * 4)):4}" +append "PNG32:${rows[-1]}"
done
convert "${rows[@]}" -append "PNG32:$sys/SYS_SCROLLBAR.png"
# The message box's icons, 32 x 32 each: information, question, warning, error.
icon() {  # colour glyph out
  convert -size 32x32 xc:none -fill "$1" -draw "circle 16,16 16,1" -fill white -stroke none -font DejaVu-Sans-Bold \
    -pointsize 20 -gravity center -annotate +0+0 "$2" "PNG32:$3"
}
icon '#2F97FF' i "$work/ic0.png"
icon '#2F97FF' '?' "$work/ic1.png"
icon '#FFA500' '!' "$work/ic2.png"
icon '#E81123' x "$work/ic3.png"
row SYS_ICONS "$work/ic0.png" "$work/ic1.png" "$work/ic2.png" "$work/ic3.png"

# The hardware information dialog, drawn at twice the size they show at so that 150 % stays sharp.
#   PNG_HARDWARE_INFO_BTN_BACK.png   4 states of 48 x 48 stacked (normal, hover, pressed, disabled):
#                                    a left chevron on a round face
#   PNG_HARDWARE_INFO_ICON_*.png     40 x 40 line icons in the product's blue
hw=$here/images/hardware_info
mkdir -p "$hw"
back=()
for state in '#F2F2F2 #666666' '#E5E5E5 #333333' '#D9D9D9 #333333' '#F7F7F7 #C8C8C8'; do
  set -- $state
  back+=("$work/back${#back[@]}.png")
  convert -size 48x48 xc:none -fill "$1" -draw "circle 24,24 24,1" -fill none -stroke "$2" -strokewidth 4 \
    -draw "polyline 28,14 18,24 28,34" "PNG32:${back[-1]}"
done
convert "${back[@]}" -append "PNG32:$hw/PNG_HARDWARE_INFO_BTN_BACK.png"
hwicon() {  # name draw-arguments...
  local name=$1
  shift
  convert -size 40x40 xc:none -fill none -stroke '#2F97FF' -strokewidth 3 "$@" "PNG32:$hw/PNG_HARDWARE_INFO_ICON_$name.png"
}
solid=(-fill '#2F97FF' -stroke none)
hwicon SYSTEM "${solid[@]}" -draw "rectangle 6,6 19,19" -draw "rectangle 21,6 34,19" -draw "rectangle 6,21 19,34" \
  -draw "rectangle 21,21 34,34"
hwicon MAIN_BOARD -draw "roundrectangle 5,5 35,35 4,4" -draw "line 26,12 30,12" -draw "line 26,18 30,18" \
  -draw "line 11,28 30,28" "${solid[@]}" -draw "rectangle 11,11 21,21"
hwicon BIOS_DATE -draw "roundrectangle 6,9 34,34 3,3" -draw "line 13,5 13,12" -draw "line 27,5 27,12" \
  "${solid[@]}" -draw "rectangle 6,9 34,16" -draw "rectangle 11,21 15,25" -draw "rectangle 18,21 22,25" \
  -draw "rectangle 25,21 29,25" -draw "rectangle 11,28 15,31"
hwicon COMPUTER -draw "roundrectangle 4,7 36,28 2,2" -draw "line 20,28 20,33" -draw "line 12,34 28,34"
hwicon CPU -draw "rectangle 10,10 30,30" -draw "line 15,4 15,10" -draw "line 20,4 20,10" -draw "line 25,4 25,10" \
  -draw "line 15,30 15,36" -draw "line 20,30 20,36" -draw "line 25,30 25,36" -draw "line 4,15 10,15" \
  -draw "line 4,20 10,20" -draw "line 4,25 10,25" -draw "line 30,15 36,15" -draw "line 30,20 36,20" \
  -draw "line 30,25 36,25" "${solid[@]}" -draw "rectangle 15,15 25,25"
hwicon BIOS_VERSION -draw "roundrectangle 9,5 31,35 3,3" -draw "line 14,13 26,13" -draw "line 14,20 26,20" \
  -draw "line 14,27 22,27"
hwicon MEM -draw "rectangle 3,12 37,26" -draw "line 8,26 8,31" -draw "line 14,26 14,31" -draw "line 20,26 20,31" \
  -draw "line 26,26 26,31" -draw "line 32,26 32,31" "${solid[@]}" -draw "rectangle 8,16 13,22" \
  -draw "rectangle 17,16 22,22" -draw "rectangle 26,16 31,22"
hwicon GPU -draw "rectangle 4,10 36,30" -draw "circle 16,20 16,14" -draw "line 4,30 4,36" "${solid[@]}" \
  -draw "rectangle 25,15 31,25"
hwicon NETWORK_CARD -draw "line 20,8 8,32" -draw "line 20,8 32,32" -draw "line 8,32 32,32" "${solid[@]}" \
  -draw "circle 20,8 20,3" -draw "circle 8,32 8,27" -draw "circle 32,32 32,27"
hwicon DISK -draw "roundrectangle 5,8 35,32 3,3" -draw "line 5,24 35,24" "${solid[@]}" -draw "circle 29,28 29,26"

# The main window's navigation buttons: 130 x 70 cells, four states side by side (normal, hover,
# pushed or checked, disabled); the icon in the upper 40 pixels (the button's text sits below it),
# the checked cell a white tab that joins the white page area on its right.
nav="$here/images/mainwnd"
mkdir -p "$nav"
navcell() {  # out colour tab(0/1) draw-arguments...
  local out=$1 colour=$2 tab=()
  [ "$3" = 1 ] && tab=(-fill '#FFFFFF' -stroke none -draw "roundrectangle 8,2 137,67 8,8")
  shift 3
  convert -size 130x70 xc:none "${tab[@]}" -fill none -stroke "$colour" -strokewidth 2 "$@" "PNG32:$out"
}
navbutton() {  # name draw-arguments...
  local name=$1
  shift
  navcell "$work/nav0.png" '#5B6B7B' 0 "$@"
  navcell "$work/nav1.png" '#005FB8' 0 "$@"
  navcell "$work/nav2.png" '#005FB8' 1 "$@"
  navcell "$work/nav3.png" '#3333337F' 0 "$@"
  convert "$work/nav0.png" "$work/nav1.png" "$work/nav2.png" "$work/nav3.png" +append +repage \
    -define png:exclude-chunks=date,time "PNG32:$nav/$name.png"
}
navbutton nav_online_renew -draw "roundrectangle 52,9 78,28 2,2" -draw "line 65,28 65,33" -draw "line 58,33 72,33" \
  -draw "arc 59,13 71,25 200,480"
navbutton nav_udisk_renew -draw "roundrectangle 59,16 71,34 2,2" -draw "rectangle 61,8 69,16" \
  -draw "line 63,11 63,12" -draw "line 67,11 67,12"
navbutton nav_toolbox -draw "roundrectangle 53,9 63,19 2,2" -draw "roundrectangle 67,9 77,19 2,2" \
  -draw "roundrectangle 53,23 63,33 2,2" -draw "roundrectangle 67,23 77,33 2,2"
# The main dialogs' art (images/dialogs): the agreement's tip icon, check box (normal, hover,
# checked, disabled; 16 x 16 each) and hint bubble (109 x 34, the arrow down at the left, over the
# check box); the result's success mark and its two product tiles (390 x 278); the network
# notice's background, icon, arrow and QR code (a pattern of our own that leads nowhere).
dlg=$here/images/dialogs
mkdir -p "$dlg"
cjk=$(fc-match -f '%{file}' 'WenQuanYi Micro Hei')
convert -size 20x20 xc:none -fill '#FF9F1A' -draw "circle 10,10 10,0.5" -fill white \
  -draw "roundrectangle 8.8,4.5 11.2,12 1,1" -draw "circle 10,15 10,13.7" "PNG32:$dlg/PNG_IC_TIP.png"
chk=()
for k in 0 1 2 3; do
  chk+=("$work/chk$k.png")
  edge=$([ $k = 1 ] && echo '#2786DF' || echo '#B3B3B3')
  fill=$([ $k = 3 ] && echo '#F0F0F0' || echo white)
  convert -size 16x16 xc:none -fill "$fill" -stroke "$edge" -strokewidth 1 -draw "roundrectangle 0.5,0.5 15.5,15.5 3,3" \
    "PNG32:${chk[-1]}"
  [ $k = 2 ] && mogrify -fill '#2786DF' -stroke none -draw "roundrectangle 0,0 15,15 3,3" -fill none -stroke white \
    -strokewidth 2 -draw "polyline 3.5,8 6.5,11 12.5,4.5" "${chk[-1]}"
done
convert "${chk[@]}" +append "PNG32:$dlg/PNG_CHKBOX_PROTOCOL.png"
convert -size 109x34 xc:none -fill 'rgba(0,0,0,0.75)' -draw "roundrectangle 0,0 108,27 4,4" \
  -draw "polygon 24,27 36,27 30,33" "PNG32:$dlg/PNG_PROTOCOL_TIP.png"
convert -size 30x30 xc:none -fill '#67C23A' -draw "circle 15,15 15,0.5" -fill none -stroke white -strokewidth 3 \
  -draw "polyline 8,15.5 13,20.5 22.5,10" "PNG32:$dlg/PNG_INSTALL_SUCCESS.png"
tile() {  # out top-colour bottom-colour title line
  convert -size 390x278 "gradient:$2-$3" \( -size 390x278 xc:none -fill white -draw "roundrectangle 0,0 389,277 8,8" \) \
    -compose CopyOpacity -composite -compose Over -fill 'rgba(255,255,255,0.9)' \
    -draw "roundrectangle 40,70 110,140 14,14" -fill "$2" -draw "circle 75,105 75,85" \
    -font "$cjk" -fill white -pointsize 28 -annotate +135+100 "$4" -pointsize 16 -annotate +135+132 "$5" \
    -fill 'rgba(255,255,255,0.95)' -draw "roundrectangle 40,190 190,230 20,20" -fill "$2" -pointsize 16 \
    -annotate +83+216 "立即体验" "PNG32:$dlg/$1.png"
}
tile PNG_SUCCESS_AD1 '#2F97FF' '#1464C8' "驱动安装助手" "网卡、显卡、声卡驱动一键修复"
tile PNG_SUCCESS_AD2 '#2BB24C' '#138A33' "数据恢复助手" "误删的文件与照片轻松找回"
convert -size 340x76 gradient:'#FFF1F0-#FFFFFF' \( -size 340x77 xc:white \) -append \
  "PNG32:$dlg/PNG_BG_ERROR_NETWORK.png"
convert -size 32x32 xc:none -fill '#F4514D' -draw "circle 16,16 16,0.5" -fill none -stroke white -strokewidth 2.5 \
  -draw "arc 7,9 25,27 205,335" -draw "arc 11,14 21,24 210,330" -stroke none -fill white -draw "circle 16,22 16,20" \
  "PNG32:$dlg/PNG_ERROR_NETWORK_ICON.png"
convert -size 14x14 xc:none -fill none -stroke '#93969B' -strokewidth 1.5 -draw "polyline 5,3 9,7 5,11" \
  "PNG32:$dlg/PNG_ERROR_NETWORK_ARROW.png"
# 25 x 25 modules of 3 px with a 2.5 px quiet zone: three finder squares, the rest from a fixed
# pseudo-random sequence.
qr=(-fill black)
seed=7
for y in $(seq 0 24); do
  for x in $(seq 0 24); do
    if { [ $x -lt 8 ] && [ $y -lt 8 ]; } || { [ $x -gt 16 ] && [ $y -lt 8 ]; } || { [ $x -lt 8 ] && [ $y -gt 16 ]; }; then
      continue
    fi
    seed=$(( (seed * 1103515245 + 12345) % 2147483648 ))
    [ $(( (seed >> 16) & 1 )) = 1 ] && qr+=(-draw "rectangle $((2 + x * 3)),$((2 + y * 3)) $((4 + x * 3)),$((4 + y * 3))")
  done
done
for corner in "0 0" "18 0" "0 18"; do
  set -- $corner
  qr+=(-draw "rectangle $((2 + $1 * 3)),$((2 + $2 * 3)) $((22 + $1 * 3)),$((22 + $2 * 3))" -fill white
    -draw "rectangle $((5 + $1 * 3)),$((5 + $2 * 3)) $((19 + $1 * 3)),$((19 + $2 * 3))" -fill black
    -draw "rectangle $((8 + $1 * 3)),$((8 + $2 * 3)) $((16 + $1 * 3)),$((16 + $2 * 3))")
done
convert -size 80x80 xc:white "${qr[@]}" "PNG32:$dlg/PNG_ERROR_NETWORK_QCODE.png"
