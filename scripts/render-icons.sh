#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Renders the program's icon (src/help/icons/brimzel.svg) to the PNG sizes the
# programs and the desktop use (src/help/icons/brimzel-<size>.png). The PNGs
# are committed, so only someone who changes the SVG needs a renderer:
# rsvg-convert (Debian librsvg2-bin), or ImageMagick with an SVG delegate.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
svg="$root/src/help/icons/brimzel.svg"
out="$root/src/help/icons"
mkdir -p "$out"
for size in 16 22 24 32 48 64 128 256; do
  png="$out/brimzel-$size.png"
  if command -v rsvg-convert >/dev/null; then
    rsvg-convert -w "$size" -h "$size" "$svg" -o "$png"
  else
    convert -background none -density 384 "$svg" -resize "${size}x${size}" "$png"
  fi
  echo "$png"
done
