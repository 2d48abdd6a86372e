#!/usr/bin/env bash
# Draws the program's icon, packaging/icon.png: a white shield with a check mark on a rounded
# square in the brand green; and its foreground alone, the brand-green shield with a white
# check mark on a clear ground, app/assets/ico/icon_foreground.png (the first-run notice shows
# it). Rerun after changing the drawing and commit the pictures with it.
set -euo pipefail
here="$(dirname "$0")"
out="${1:-$here/icon.png}"
foreground="${2:-$here/../app/assets/ico/icon_foreground.png}"
green='#16C784'
shield='path "M 128,44 L 70,68 L 70,124 C 70,166 96,196 128,214 C 160,196 186,166 186,124 L 186,68 Z"'
check='stroke-linecap round stroke-linejoin round polyline 100,130 120,150 158,108'
# No time chunks or comments, so that redrawing gives the same file.
plain=(-strip -define png:exclude-chunks=date,time,tEXt,zTXt,iTXt)
convert -size 256x256 xc:none \
  -fill "$green" -draw 'roundrectangle 8,8 247,247 52,52' \
  -fill white -draw "$shield" \
  -fill none -stroke "$green" -strokewidth 16 -draw "$check" \
  "${plain[@]}" PNG32:"$out"
mkdir -p "$(dirname "$foreground")"
convert -size 256x256 xc:none \
  -fill "$green" -draw "$shield" \
  -fill none -stroke white -strokewidth 16 -draw "$check" \
  "${plain[@]}" PNG32:"$foreground"
