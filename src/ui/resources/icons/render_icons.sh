#!/usr/bin/env bash
# Renders the icon PNGs from their SVG sources: the program's, compiled into it and installed, and
# the container file type's, installed. Run it after changing an SVG and commit the PNGs with it
# (the build does not need rsvg-convert).
set -euo pipefail
cd "$(dirname "$0")"

for size in 48 32 16; do
  rsvg-convert --width "$size" --height "$size" icon_128.svg --output "icon_128_$size.png"
done
rsvg-convert --width 16 --height 16 icon_135.svg --output icon_135_16.png
for size in 48 32; do
  rsvg-convert --width "$size" --height "$size" container.svg --output "container_$size.png"
done
rsvg-convert --width 16 --height 16 container_small.svg --output container_16.png
