#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Takes the software-centre screenshots of the real window, in English, on a
# virtual X display, into this folder:
#   main-window.png  a list of photos ready to be resized
#   thumbnails.png   a prepared job: web size, a text watermark, square thumbnails
#
#   packaging/screenshots/take.sh [BUILD_DIR] [DISPLAY_NUMBER]
# Needs Xvfb, xdotool and ImageMagick (scripts/install-deps.sh installs them).
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../.." && pwd)
build=${1:-"$root/build"}
display=:${2:-16}
brimzel="$build/bin/Brimzel"
cli="$build/bin/brimzel-cli"
[ -x "$brimzel" ] || { echo "build Brimzel first ($brimzel)" >&2; exit 1; }

# A scratch home whose short path reads well in the window.
home=/tmp/ann
rm -rf "$home/Pictures/Holiday" "$home/Pictures/Web" "$home/.config/Brimzel" "$home/run"
mkdir -p "$home/Pictures/Holiday" "$home/.config" "$home/run"
chmod 700 "$home/run"
for name in beach harbour market old-town sunset village; do
  convert -size 1600x1200 -seed "${#name}" plasma:fractal -blur 0x1 "$home/Pictures/Holiday/$name.jpg"
done
convert -size 1200x1600 -seed 7 plasma:fractal "$home/Pictures/Holiday/portrait.png"

export HOME=$home XDG_CONFIG_HOME=$home/.config XDG_RUNTIME_DIR=$home/run LANG=C LC_ALL=C DISPLAY=$display
Xvfb "$display" -screen 0 1280x900x24 >/dev/null 2>&1 &
xvfb=$!
brimzel_pid=
cleanup() {
  [ -n "$brimzel_pid" ] && kill "$brimzel_pid" 2>/dev/null || true
  kill "$xvfb" 2>/dev/null || true
}
trap cleanup EXIT
sleep 2

# Shows the window with the given arguments, resized, and saves it.
shoot() {
  local output=$1
  shift
  # No update check at start: offline, its notice would fill the status bar.
  mkdir -p "$XDG_CONFIG_HOME/Brimzel"
  printf '<?xml version="1.0" encoding="Windows-1252" standalone="no"?>\r\n<Configuration>\r\n  <miCheckUpateAuto>FALSE</miCheckUpateAuto>\r\n</Configuration>\r\n' \
    >"$XDG_CONFIG_HOME/Brimzel/configuration.xml"
  "$brimzel" "$@" &
  brimzel_pid=$!
  local window=
  for _ in $(seq 50); do
    window=$(xdotool search --onlyvisible --name '^Brimzel' 2>/dev/null | head -1) && [ -n "$window" ] && break
    sleep 0.2
  done
  [ -n "$window" ] || { echo "no window" >&2; exit 1; }
  xdotool windowsize "$window" 960 660
  # The pointer away from the window: a control under it would put its hint
  # in the status bar.
  xdotool mousemove 1270 890
  sleep 1.5
  import -window "$window" "$here/$output"
  kill "$brimzel_pid"
  wait "$brimzel_pid" 2>/dev/null || true
  brimzel_pid=
  rm -f "$XDG_CONFIG_HOME/Brimzel/configuration.xml"
}

shoot main-window.png "/dir=$home/Pictures/Holiday" "/output=$home/Pictures/Web"

"$cli" --no-main-config --width=1600 --height=1200 --fit --format=jpg --suffix=_web \
  --watermark-text='© Ann %YEAR%' --watermark-position=bottom-right \
  --thumbnails --thumb-width=200 --thumb-height=200 --thumb-crop --thumb-from=output \
  --save-config="$home/web.xml"
shoot thumbnails.png "/config=$home/web.xml" "/dir=$home/Pictures/Holiday" "/output=$home/Pictures/Web"
echo "screenshots in $here"
