#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# scripts/add-spdx.sh on a small tree written here: each kind of file gets its
# line in its place, files it does not concern stay as they are, a second run
# changes nothing, and the check modes say what they find.
#   tests/scripts/AddSpdxTest.sh SCRIPT
set -euo pipefail
script=$1
tree=$(mktemp -d)
trap 'rm -rf "$tree"' EXIT
fail() { echo "AddSpdxTest: $*" >&2; exit 1; }
id='SPDX-License-Identifier: GPL-3.0-or-later'

mkdir -p "$tree"/{src/common,cli,tests/app,bench,fuzz/targets,scripts,cmake,docs,build/src}
printf 'int a;\n' >"$tree/src/common/A.cpp"
printf '#pragma once\n' >"$tree/cli/B.h"
printf '// %s\nint c;\n' "$id" >"$tree/tests/app/C.cpp"          # already there
printf 'int d;' >"$tree/fuzz/targets/D.cpp"                        # no final newline
: >"$tree/bench/E.h"                                               # empty
printf '#!/usr/bin/env bash\necho run\n' >"$tree/scripts/run.sh"
chmod 755 "$tree/scripts/run.sh"
printf 'echo sourced\n' >"$tree/scripts/lib.sh"
printf '#!/bin/sh\n' >"$tree/scripts/build.sh"                    # a file named like a build folder
printf 'add_subdirectory(src)\n' >"$tree/CMakeLists.txt"
printf 'set(X 1)\n' >"$tree/cmake/Layer.cmake"
printf 'int notes;\n' >"$tree/docs/Example.cpp"                    # not a source folder
printf 'int generated;\n' >"$tree/build/src/G.cpp"                 # a build folder
printf 'text\n' >"$tree/src/common/README.md"

[ "$(bash "$script" --check-started "$tree" >/dev/null 2>&1; echo $?)" = 1 ] || fail "--check-started before: C.cpp carries the line, so the others must be listed"
rm "$tree/tests/app/C.cpp"
set +e
bash "$script" --check-started "$tree" >/dev/null 2>&1
status=$?
set -e
[ "$status" = 77 ] || fail "--check-started on a tree without any line: status $status, not 77"
printf '// %s\nint c;\n' "$id" >"$tree/tests/app/C.cpp"

bash "$script" "$tree" >/dev/null

expect() { # path, expected content
  [ "$(cat "$tree/$1"; echo x)" = "$(printf '%s' "$2"; echo x)" ] || fail "$1: got [$(cat "$tree/$1")]"
}
expect src/common/A.cpp "// $id
int a;
"
expect cli/B.h "// $id
#pragma once
"
expect tests/app/C.cpp "// $id
int c;
"
expect fuzz/targets/D.cpp "// $id
int d;"
expect bench/E.h "// $id
"
expect scripts/run.sh "#!/usr/bin/env bash
# $id
echo run
"
expect scripts/lib.sh "# $id
echo sourced
"
expect scripts/build.sh "#!/bin/sh
# $id
"
expect CMakeLists.txt "# $id
add_subdirectory(src)
"
expect cmake/Layer.cmake "# $id
set(X 1)
"
expect docs/Example.cpp "int notes;
"
expect build/src/G.cpp "int generated;
"
expect src/common/README.md "text
"
[ -x "$tree/scripts/run.sh" ] || fail "run.sh lost its executable bit"

before=$(cd "$tree" && find . -type f -exec md5sum {} + | sort)
bash "$script" "$tree" >/dev/null
after=$(cd "$tree" && find . -type f -exec md5sum {} + | sort)
[ "$before" = "$after" ] || fail "a second run changed files"
bash "$script" --check "$tree" >/dev/null || fail "--check after the run"
bash "$script" --check-started "$tree" >/dev/null || fail "--check-started after the run"

printf 'int late;\n' >"$tree/src/common/Late.cpp"
set +e
message=$(bash "$script" --check "$tree" 2>&1 >/dev/null)
status=$?
set -e
[ "$status" = 1 ] || fail "--check with a new file: status $status"
[[ $message == *"src/common/Late.cpp"* ]] || fail "--check does not name the new file: $message"
echo "AddSpdxTest: all good"
