#!/usr/bin/env bash
# usage: resources/loading_uires/make_art.sh
# Makes the loading splash's own art with ImageMagick:
#   images/logo.png   72 x 72, a blue rounded square with a white ring and dot (the program's logo)
# Run from anywhere; the output is committed.
case "${1:-}" in -h | --help) sed -n '2,/^[^#]/s/^# \{0,1\}//p' "$0"; exit 0 ;; esac
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
s=72 r=14 c=36 ring=21 dot=8 w=7
mkdir -p "$here/images"
convert -size "${s}x${s}" xc:none \
  -fill '#2F97FF' -draw "roundrectangle 0,0,$((s - 1)),$((s - 1)),$r,$r" \
  -fill none -stroke white -strokewidth "$w" -draw "circle $c,$c $((c + ring)),$c" \
  -stroke none -fill white -draw "circle $c,$c $((c + dot)),$c" \
  -define png:exclude-chunks=date,time "PNG32:$here/images/logo.png"
