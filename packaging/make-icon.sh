#!/usr/bin/env bash
# Draws the program's icon, packaging/icon.png: a white shield with a check mark on a rounded
# square in the brand green. Rerun after changing the drawing and commit the picture with it.
set -euo pipefail
out="${1:-$(dirname "$0")/icon.png}"
green='#16C784'
# No time chunks or comments, so that redrawing gives the same file.
convert -size 256x256 xc:none \
  -fill "$green" -draw 'roundrectangle 8,8 247,247 52,52' \
  -fill white -draw 'path "M 128,44 L 70,68 L 70,124 C 70,166 96,196 128,214 C 160,196 186,166 186,124 L 186,68 Z"' \
  -fill none -stroke "$green" -strokewidth 16 -draw 'stroke-linecap round stroke-linejoin round polyline 100,130 120,150 158,108' \
  -strip -define png:exclude-chunks=date,time,tEXt,zTXt,iTXt \
  PNG32:"$out"
