#!/usr/bin/env bash
# usage: resources/make_toolbox_art.sh
# Makes the toolbox page's status pictures with ImageMagick (images/toolbox/, 120 x 120 each):
#   PNG_TOOLBOX_EMPTY.png             an open grey box: nothing listed yet
#   PNG_TOOLBOX_LOAD_FAILED.png       the box with a red cross: the list did not load
#   PNG_TOOLBOX_NETWORK_UNUSABLE.png  a grey globe with a red cross: no network
# Run from anywhere; the outputs are committed.
case "${1:-}" in -h | --help) sed -n '2,/^[^#]/s/^# \{0,1\}//p' "$0"; exit 0 ;; esac
set -euo pipefail
out=$(cd "$(dirname "$0")" && pwd)/images/toolbox
mkdir -p "$out"

box=(-fill '#EEF1F5' -stroke '#C3CAD4' -strokewidth 3 -draw 'polygon 22,52 60,40 98,52 98,92 60,104 22,92'
  -draw 'line 60,64 60,104' -draw 'line 22,52 60,64' -draw 'line 98,52 60,64')
cross=(-stroke '#F25C54' -strokewidth 5 -draw 'line 78,14 100,36' -draw 'line 100,14 78,36')
globe=(-fill '#EEF1F5' -stroke '#C3CAD4' -strokewidth 3 -draw 'circle 56,64 56,24' -fill none
  -draw 'ellipse 56,64 16,40 0,360' -draw 'line 16,64 96,64' -draw 'line 22,44 90,44' -draw 'line 22,84 90,84')

convert -size 120x120 xc:none "${box[@]}" "PNG32:$out/PNG_TOOLBOX_EMPTY.png"
convert -size 120x120 xc:none "${box[@]}" "${cross[@]}" "PNG32:$out/PNG_TOOLBOX_LOAD_FAILED.png"
convert -size 120x120 xc:none "${globe[@]}" "${cross[@]}" "PNG32:$out/PNG_TOOLBOX_NETWORK_UNUSABLE.png"
