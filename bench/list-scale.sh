#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# How long brimzel-cli takes to make its list, before any image is read:
# N files named one by one on the command line, and the same N files as one
# folder (--no-run stops after the list is made).
#   bench/list-scale.sh [BRIMZEL_CLI] [N...]      (default N: 1000 4000 10000 20000)
# (far beyond 20000 the arguments outgrow the system's limit for one command)
set -euo pipefail
cli=${1:-build/bin/brimzel-cli}
shift || true
counts=("$@")
[ ${#counts[@]} -eq 0 ] && counts=(1000 4000 10000 20000)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
export HOME=$work/home XDG_CONFIG_HOME=$work/home/.config XDG_RUNTIME_DIR=$work/home LC_ALL=C.UTF-8
mkdir -m 700 "$work/home"

seconds() { # command... -> wall-clock seconds, or "failed"
  local start end
  start=$(date +%s.%N)
  if ! "$@" >/dev/null 2>"$work/stderr"; then
    echo failed
    return
  fi
  end=$(date +%s.%N)
  printf '%.3f' "$(echo "$end - $start" | bc)"
}

printf '%8s %12s %12s\n' files arguments folder
for n in "${counts[@]}"; do
  folder=$work/photos-$n
  mkdir -p "$folder"
  for ((i = 0; i < n; ++i)); do : > "$folder/IMG_$i.jpg"; done
  mapfile -t files < <(printf '%s\n' "$folder"/*.jpg)
  printf '%8d %12s %12s\n' "$n" \
    "$(seconds "$cli" --no-main-config --no-run "/output=$work/out" "${files[@]}")" \
    "$(seconds "$cli" --no-main-config --no-run "/output=$work/out" "$folder")"
done
