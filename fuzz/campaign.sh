#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# A campaign over several targets: each runs fuzz/run-campaign.sh with CPU=1
# (SECONDS of its own CPU time), at most PARALLEL at once, then one line per
# target is printed for fuzz/CAMPAIGN.md from what the runs left in
# BUILD_DIR/fuzz-work/<target>/.
#   nice -n 19 fuzz/campaign.sh SECONDS PARALLEL BUILD_DIR TARGET...
#   fuzz/campaign.sh --table BUILD_DIR TARGET...     (the lines only)
# The image and metadata targets want a build against the instrumented
# libraries (CODEC_LIBS, see fuzz/build-codec-libs.sh); the build folder is
# configured by the first run that finds none.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)

table() {
  local build=$1 target work logs cpus last cov ft execs cpu corpus findings
  shift
  echo "| target | CPU s | sessions | executions | cov | ft | corpus (files) | findings |"
  echo "|---|---:|---:|---:|---:|---:|---:|---|"
  for target in "$@"; do
    work="$build/fuzz-work/$target"
    # Every session: the earlier ones' log.N and cpu.N, the last one's log and cpu.
    logs=$(ls "$work"/log.* "$work"/log 2>/dev/null | sort -V || true)
    cpus=$(ls "$work"/cpu.* "$work"/cpu 2>/dev/null || true)
    if [ -z "$logs" ]; then
      echo "| $target | - | - | - | - | - | - | not run |"
      continue
    fi
    last=$(ls -t $logs | head -n 1)
    # Coverage of the last status line (cov: edges, ft: features).
    cov=$(grep -Eo 'cov: [0-9]+' "$last" | tail -n 1 | grep -Eo '[0-9]+' || echo -)
    ft=$(grep -Eo 'ft: [0-9]+' "$last" | tail -n 1 | grep -Eo '[0-9]+' || echo -)
    execs=$(cat $logs | grep -Eo '^stat::number_of_executed_units: *[0-9]+' | awk '{ n += $2 } END { print n + 0 }' || true)
    cpu=$(cat $cpus /dev/null | awk '{ n += $1 } END { print n + 0 }')
    corpus=$(find "$work/corpus" -type f | wc -l)
    findings=$(ls "$work/findings" 2>/dev/null | tr '\n' ' ' || true)
    echo "| $target | $cpu | $(echo "$logs" | wc -l) | $execs | $cov | $ft | $corpus | ${findings:-none} |"
  done
}

if [ "${1:-}" = --table ]; then
  shift
  build=$1; shift
  case $build in /*) ;; *) build="$PWD/$build" ;; esac
  table "$build" "$@"
  exit 0
fi
seconds=${1:?CPU seconds per target}
parallel=${2:?targets at once}
build=${3:?build folder}
shift 3
case $build in /*) ;; *) build="$PWD/$build" ;; esac
# One configure and build before the runs start, so they do not race.
for target in "$@"; do "$root/fuzz/run-campaign.sh" "$target" 0 "$build" >/dev/null; done
printf '%s\n' "$@" | CPU=1 xargs -P "$parallel" -I{} sh -c \
  '"$0/fuzz/run-campaign.sh" "$1" "$2" "$3" > "$3/campaign-$1.out" 2>&1 || echo "$1: findings (see $3/fuzz-work/$1/)"' \
  "$root" {} "$seconds" "$build"
table "$build" "$@"
