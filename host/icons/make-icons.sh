#!/usr/bin/env bash
# Renders the PNG icons from the shapes in icon.svg (ImageMagick here has no SVG reader, so the
# same geometry is drawn directly). Drawn at 4x and scaled down for smooth edges.
set -euo pipefail
cd "$(dirname "$0")"
big=$(mktemp --suffix=.png)
trap 'rm -f "$big"' EXIT
s=4
sc() { local out=() p; for p in "$@"; do out+=("$(( ${p%,*} * s )),$(( ${p#*,} * s ))"); done; echo "${out[*]}"; }
convert -size $((256 * s))x$((256 * s)) xc:none \
  -fill '#17A396' -draw "roundrectangle $(sc 8,8 247,247) $((52 * s)),$((52 * s))" \
  -fill '#FFFFFF' -draw "polygon $(sc 72,48 148,48 184,84 184,208 72,208)" \
  -fill '#BFE8E3' -draw "polygon $(sc 148,48 148,84 184,84)" \
  -fill '#17A396' -draw "rectangle $(sc 94,100 113,183)" \
  -draw "polygon $(sc 146,100 172,100 114,158 114,132)" \
  -draw "polygon $(sc 130,142 172,184 144,184 116,156)" \
  "$big"
for size in 32 128 256; do
  convert "$big" -filter Lanczos -resize ${size}x${size} -strip PNG32:${size}x${size}.png
done
