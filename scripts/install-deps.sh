#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Installs the Debian packages that building, testing and running Brimzel need.
# Idempotent: only missing packages are installed, and the package lists are
# refreshed once, only when something is missing.
set -euo pipefail

packages=(
  build-essential cmake ninja-build pkg-config
  qt6-base-dev qt6-base-dev-tools libqt6opengl6-dev qt6-tools-dev qt6-tools-dev-tools
  qt6-documentation-tools libqt6sql6-sqlite qt6-qpa-plugins
  qt6-translations-l10n  # Qt's own texts (file dialogs, shortcuts) in French
  libgl-dev libxkbcommon-dev
  libjpeg62-turbo-dev libpng-dev zlib1g-dev libtiff-dev libcurl4-openssl-dev
  libexiv2-dev liblcms2-dev libdeflate-dev libwebp-dev
  libheif-dev libavif-dev libjxl-dev libraw-dev
  # The formats' own reference tools: the tests read outputs back with them
  # and make fixtures that the program must read.
  webp libheif-examples libavif-bin libjxl-tools libraw-bin libtiff-tools
  libgtest-dev libgmock-dev googletest libbenchmark-dev
  fonts-dejavu-core ccache
  dpkg-dev file desktop-file-utils appstream groff-base lintian
  zsh fish  # the completion scripts' tests
  parallel locales-all  # the README's sharding commands, run in several languages
)
# The libFuzzer targets (fuzz/): clang with its fuzzing and sanitizer runtimes.
if [ "${BRIMZEL_WITH_FUZZ:-0}" = 1 ]; then
  packages+=(clang-14 libfuzzer-14-dev libclang-rt-14-dev)
fi
if [ "${BRIMZEL_WITH_GUI_TOOLS:-0}" = 1 ]; then
  packages+=(xvfb x11-utils xdotool imagemagick openbox)  # openbox: a real window frame
fi

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
    missing+=("$p")
  fi
done
[ ${#missing[@]} -eq 0 ] && exit 0

SUDO=""
[ "$(id -u)" -ne 0 ] && SUDO="sudo"
export DEBIAN_FRONTEND=noninteractive
$SUDO apt-get update -qq
$SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}"
