#!/usr/bin/env bash
# Draws zelvor-updater.png (48 x 48) from the shapes of zelvor-updater.svg with ImageMagick,
# which on Debian reads no SVG without extra delegates. The shapes are drawn eight times larger
# and scaled down, for smooth edges. Keep the coordinates in step with the SVG.
set -euo pipefail
cd "$(dirname "$0")"
s=8
# Scales each number of an SVG coordinate list by $s.
sc() { awk -v s=$s '{ for (i = 1; i <= NF; i++) { split($i, p, ","); o = p[1] * s;
       if (2 in p) o = o "," p[2] * s; printf "%s%s", (i > 1 ? " " : ""), o } print "" }' <<<"$*"; }
rect() { echo "rectangle $(sc "$1,$2") $(sc "$(awk "BEGIN{print $1+$3}"),$(awk "BEGIN{print $2+$4}")")"; }
rrect() { echo "roundrectangle $(sc "$1,$2") $(sc "$(awk "BEGIN{print $1+$3}"),$(awk "BEGIN{print $2+$4}")") $(sc "$5,$5")"; }

draw=(
  -fill '#1d6273' -draw "$(rrect 2 2 44 44 9)"
  -fill '#247587' -draw "$(rrect 2 2 44 22 9)" -draw "$(rect 2 15 44 9)"
  -fill '#c9d6da'
)
for y in 24 29 34 39; do
  draw+=(-draw "$(rect 9 $y 4 2.5)" -draw "$(rect 35 $y 4 2.5)")
done
draw+=(
  -fill '#22292e' -stroke '#c9d6da' -strokewidth $((3 * s / 2)) -draw "$(rrect 13 21 22 22 2.5)"
  -stroke none
  -fill '#7ccf5f' -draw "polygon $(sc 24,25.5 30,29 30,36 24,39.5 18,36 18,29)"
  -fill '#4f9d3c' -draw "polygon $(sc 24,28.5 27,30.25 27,34.75 24,36.5 21,34.75 21,30.25)"
  -fill '#ffd24a' -draw "$(rect 20.5 5 7 9)" -draw "polygon $(sc 14,13 34,13 24,23)"
)
convert -size $((48 * s))x$((48 * s)) xc:none "${draw[@]}" -resize 48x48 \
  -strip PNG32:zelvor-updater.png
