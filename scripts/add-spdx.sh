#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Puts the licence identifier at the top of every source file, once:
#   // SPDX-License-Identifier: GPL-3.0-or-later   first line of .cpp and .h files
#                                                  under src, cli, tests, bench, fuzz
#   # SPDX-License-Identifier: GPL-3.0-or-later    first line of CMakeLists.txt and
#                                                  .cmake files, second line of .sh
#                                                  files after their #! line
# A file that already carries its line is left as it is, so running it again
# changes nothing.
#   scripts/add-spdx.sh [--check | --check-started] [ROOT]
# --check changes nothing and lists the files without the line (status 1 when
# there are any). --check-started does the same once some file carries the
# line, and ends with status 77 (a skipped test) while none does.
set -euo pipefail

mode=add
case ${1:-} in
--check) mode=check; shift ;;
--check-started) mode=check-started; shift ;;
esac
root=${1:-"$(cd "$(dirname "$0")/.." && pwd)"}
cd "$root"

id='SPDX-License-Identifier: GPL-3.0-or-later'

# The files, relative to ROOT: those git tracks in a checkout, else every file
# outside build folders.
list_files() {
  if git rev-parse --is-inside-work-tree >/dev/null 2>&1; then
    git ls-files -z
  else
    find . \( -name .git -o -type d -name 'build*' \) -prune -o -type f -print0 | sed -z 's|^\./||'
  fi
}

# The line a file must carry and where: "<line number> <text>"; nothing for
# a file that needs none.
wanted() {
  local path=$1 name=${1##*/}
  case $path in
  src/*.cpp | src/*.h | cli/*.cpp | cli/*.h | tests/*.cpp | tests/*.h | bench/*.cpp | bench/*.h | fuzz/*.cpp | fuzz/*.h)
    echo "1 // $id" ;;
  *.sh)
    if [ "$(head -c 2 "$path")" = '#!' ]; then echo "2 # $id"; else echo "1 # $id"; fi ;;
  *.cmake) echo "1 # $id" ;;
  *)
    if [ "$name" = CMakeLists.txt ]; then echo "1 # $id"; fi ;;
  esac
}

carrying=0
missing=()
while IFS= read -r -d '' path; do
  [ -f "$path" ] && [ ! -L "$path" ] || continue
  want=$(wanted "$path")
  [ -n "$want" ] || continue
  line=${want%% *}
  text=${want#* }
  if [ "$(sed -n "${line}p" "$path")" = "$text" ]; then
    carrying=$((carrying + 1))
    continue
  fi
  missing+=("$path")
  [ "$mode" = add ] || continue
  tmp=$(mktemp "$path.spdx.XXXXXX")
  if [ "$line" = 2 ]; then
    { head -n 1 "$path"; printf '%s\n' "$text"; tail -n +2 "$path"; } >"$tmp"
  else
    { printf '%s\n' "$text"; cat "$path"; } >"$tmp"
  fi
  chmod --reference="$path" "$tmp"
  mv "$tmp" "$path"
done < <(list_files)

if [ "$mode" = add ]; then
  echo "add-spdx: ${#missing[@]} file(s) given the line, $carrying already had it"
  exit 0
fi
if [ "$mode" = check-started ] && [ "$carrying" -eq 0 ]; then
  echo "add-spdx: no file carries the licence line yet (scripts/add-spdx.sh adds it)"
  exit 77
fi
if [ ${#missing[@]} -gt 0 ]; then
  echo "add-spdx: without the line '$id' where it belongs:" >&2
  printf '  %s\n' "${missing[@]}" >&2
  echo "add-spdx: scripts/add-spdx.sh adds it" >&2
  exit 1
fi
echo "add-spdx: all $carrying source files carry the licence line"
