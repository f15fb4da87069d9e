#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# CI's short fuzzing burst: every target for a few seconds from its seeds and
# regression inputs (about a minute in all). Any finding fails the run; its
# input is left in BUILD_DIR/fuzz-work/<target>/findings/.
#   fuzz/ci-burst.sh [SECONDS_PER_TARGET] [BUILD_DIR]
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
seconds=${1:-5}
build=${2:-"$root/build-fuzz"}
# The campaign runs in a scratch folder: the build folder must not be relative.
case $build in /*) ;; *) build="$PWD/$build" ;; esac
if [ ! -f "$build/build.ninja" ]; then
  cmake -S "$root" -B "$build" -G Ninja -DCMAKE_CXX_COMPILER=clang++-14 -DCMAKE_BUILD_TYPE=Release \
    -DBRIMZEL_FUZZ=ON -DBRIMZEL_BUILD_TESTS=OFF -DBRIMZEL_BUILD_BENCH=OFF
fi
cmake --build "$build" -j "$(nproc)" --target fuzzers
failed=0
for source in "$root"/fuzz/targets/*.cpp; do
  target=$(basename "$source" .cpp)
  echo "== $target"
  if ! "$root/fuzz/run-campaign.sh" "$target" "$seconds" "$build" >/dev/null; then
    echo "fuzz target $target failed; see $build/fuzz-work/$target/log" >&2
    tail -n 40 "$build/fuzz-work/$target/log" >&2
    failed=1
  fi
  grep -E '^stat::number_of_executed_units|^#[0-9]+ +DONE' "$build/fuzz-work/$target/log" || true
done
exit "$failed"
