#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Regenerates the pictures of the help (src/help/doc/<lang>/images) from the
# real program, in English and French, on a virtual X server.
#   scripts/help-screenshots.sh [BUILD_DIR]
# Needs Xvfb, xdotool and ImageMagick (BRIMZEL_WITH_GUI_TOOLS=1
# scripts/install-deps.sh installs them). DISPLAY_NUMBER picks the virtual
# display (default 99). Nothing outside a temporary folder is touched but the
# pictures themselves.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-"$root/build"}
program="$build/bin/Brimzel"
[ -x "$program" ] || { echo "build Brimzel first: $program is missing" >&2; exit 1; }
for tool in Xvfb xdotool import convert; do
  command -v "$tool" >/dev/null || { echo "$tool is missing" >&2; exit 1; }
done

# A demo user's folder with a plain name: the pictures show its paths, and
# nothing of the machine that made them.
work=/tmp/anna
mkdir "$work" 2>/dev/null || { echo "$work is in the way: remove it first" >&2; exit 1; }
display=":${DISPLAY_NUMBER:-99}"
xvfb_pid=
brimzel_pid=
cleanup() {
  [ -n "$brimzel_pid" ] && kill "$brimzel_pid" 2>/dev/null || true
  [ -n "$xvfb_pid" ] && kill "$xvfb_pid" 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT

Xvfb "$display" -screen 0 1280x900x24 -nolisten tcp >/dev/null 2>&1 &
xvfb_pid=$!
export DISPLAY="$display"
for _ in $(seq 100); do xdotool getdisplaygeometry >/dev/null 2>&1 && break; sleep 0.2; done

# Sample photos: landscapes of made-up colours, of the sizes cameras give.
photos="$work/Pictures/Holidays"
mkdir -p "$photos"
seed=1
for name in beach harbour mountains old-town sunset; do
  convert -seed "$seed" -size 1200x900 plasma:fractal -blur 0x3 -resize 4000x3000 -quality 88 "$photos/$name.jpg"
  seed=$((seed + 1))
done
convert -seed 9 -size 600x800 plasma:fractal -blur 0x3 -resize 1500x2000 "$photos/portrait.png"

# Starts a fresh Brimzel (its own program folder, so its own configuration)
# with the given arguments, in the language of $lang.
start_brimzel() {
  xdotool mousemove 1270 890 # no hover texts in the pictures
  local home="$work/home-$lang"
  rm -rf "$home" "$work/prog"
  mkdir -p "$home/run" "$work/prog"
  chmod 700 "$home/run"
  cp "$program" "$work/prog/Brimzel"
  # No update check at start: its answer would cover the window.
  printf '<?xml version="1.0" encoding="Windows-1252" standalone="no"?>\r\n<Configuration>\r\n  <miCheckUpateAuto>FALSE</miCheckUpateAuto>\r\n</Configuration>\r\n' \
    >"$work/prog/configuration.xml"
  HOME="$home" XDG_RUNTIME_DIR="$home/run" XDG_CONFIG_HOME="$home/config" TEMP="$home" \
    LANG="$locale" LC_ALL="$locale" LANGUAGE="$lang" \
    "$work/prog/Brimzel" "$@" >>"$work/brimzel.log" 2>&1 &
  brimzel_pid=$!
}

stop_brimzel() {
  kill "$brimzel_pid" 2>/dev/null || true
  wait "$brimzel_pid" 2>/dev/null || true
  brimzel_pid=
}

# Waits for a window of the running Brimzel whose title matches $1; prints its id.
find_window() {
  local id=
  for _ in $(seq 100); do
    id=$(xdotool search --onlyvisible --pid "$brimzel_pid" --name "$1" 2>/dev/null | tail -1 || true)
    [ -n "$id" ] && break
    sleep 0.1
  done
  [ -n "$id" ] || { echo "no window \"$1\"" >&2; tail -5 "$work/brimzel.log" >&2; return 1; }
  # Let it settle and paint; a window may still be replaced while it opens.
  sleep 1.5
  xdotool search --onlyvisible --pid "$brimzel_pid" --name "$1" 2>/dev/null | tail -1
}

# Takes the window's place on the screen (reading the window itself can give
# what an earlier window left there, as nothing composites here).
shoot() { # window id, output file
  local X Y WIDTH HEIGHT SCREEN WINDOW
  eval "$(xdotool getwindowgeometry --shell "$1")"
  import -window root -crop "${WIDTH}x${HEIGHT}+${X}+${Y}" +repage "$2"
  echo "$2"
}

for lang in en fr; do
  case $lang in
    en) locale=en_US.UTF-8 confirm=Confirm ;;
    fr) locale=fr_FR.UTF-8 confirm=Confirmation ;;
  esac
  images="$root/src/help/doc/$lang/images"
  mkdir -p "$images"

  # The window as it opens the first time.
  start_brimzel
  shoot "$(find_window '^Brimzel$')" "$images/window-start.png"
  stop_brimzel

  # Photos added, destination chosen: ready to launch.
  start_brimzel "/dir=$photos" "/output=$work/Pictures/Web-$lang" /end=1
  shoot "$(find_window '^Brimzel$')" "$images/window-ready.png"
  stop_brimzel

  # The watermark editor, opened from the output watermark's Customize button
  # (reached from the text field with Tab).
  case $lang in en) text='© Anna Berg %YEAR%' editor=Watermark ;; fr) text='© Anna Berg %ANNEE%' editor=Filigrane ;; esac
  start_brimzel "/file=$photos/beach.jpg" "/watermark=$text"
  main=$(find_window '^Brimzel$')
  # The Customize button's access key (Alt+W in English, Alt+S in French).
  case $lang in en) key=alt+w ;; fr) key=alt+s ;; esac
  xdotool windowfocus --sync "$main" key "$key"
  shoot "$(find_window "^$editor")" "$images/watermark-editor.png"
  stop_brimzel

  # The question at the end of a run.
  start_brimzel "/dir=$photos" "/output=$work/Pictures/Web-$lang" /end=1 /onexists=2 /start
  # The question comes once the progress window has gone with the last picture.
  for _ in $(seq 300); do
    [ "$(find "$work/Pictures/Web-$lang" -maxdepth 1 -type f -not -name '.*' 2>/dev/null | wc -l)" -ge 6 ] && break
    sleep 0.1
  done
  sleep 1
  shoot "$(find_window "^$confirm")" "$images/run-finished.png"
  stop_brimzel
done
