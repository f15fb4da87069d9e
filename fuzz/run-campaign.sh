#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# A fuzzing campaign for one target, for as long as asked.
#   fuzz/run-campaign.sh TARGET SECONDS [BUILD_DIR]
# Builds the libFuzzer targets (clang, BRIMZEL_FUZZ=ON) in BUILD_DIR (default
# build-fuzz), then fuzzes TARGET starting from fuzz/corpus/TARGET and from
# what earlier campaigns kept in BUILD_DIR/fuzz-work/TARGET/corpus. Inputs
# that fail land in BUILD_DIR/fuzz-work/TARGET/findings/; once fixed, copy each
# into fuzz/regressions/TARGET/ so the test suite replays it for good.
# Run it niced; the final statistics (executions, coverage) end the log.
# With CODEC_LIBS=DIR (see fuzz/build-codec-libs.sh) the image and metadata
# targets link libpng, libjpeg-turbo, libtiff, exiv2 and lcms2 instrumented
# from Debian's sources.
# With CPU=1, SECONDS is the fuzzer's own CPU time (user + system) instead of
# the time on the clock, so a campaign on a busy machine still gets its share:
# the fuzzer is interrupted (it prints its final statistics) once it has used
# that much. The CPU seconds used end up in BUILD_DIR/fuzz-work/TARGET/cpu.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
target=${1:?target name, e.g. bmp}
seconds=${2:?seconds}
build=${3:-"$root/build-fuzz"}
# The campaign runs in a scratch folder: the build folder must not be relative.
case $build in /*) ;; *) build="$PWD/$build" ;; esac

extra=()
if [ -n "${CODEC_LIBS:-}" ]; then
  extra+=("-DCMAKE_PREFIX_PATH=$CODEC_LIBS" "-DBRIMZEL_STATIC_CODECS=ON")
fi
if [ ! -f "$build/build.ninja" ]; then
  cmake -S "$root" -B "$build" -G Ninja -DCMAKE_CXX_COMPILER=clang++-14 -DCMAKE_BUILD_TYPE=Release \
    -DBRIMZEL_FUZZ=ON -DBRIMZEL_BUILD_TESTS=OFF -DBRIMZEL_BUILD_BENCH=OFF "${extra[@]}"
fi
cmake --build "$build" -j "${JOBS:-$(nproc)}" --target "fuzz_$target"
# SECONDS 0: build only.
[ "$seconds" = 0 ] && exit 0

work="$build/fuzz-work/$target"
# The targets that read paths see an empty working folder. FUZZ_SCRATCH puts
# it elsewhere: on a tmpfs (such as /dev/shm) the flushes to the disk that
# the metadata target's outputs make cost nothing.
scratch=${FUZZ_SCRATCH:-"$work/scratch"}
mkdir -p "$work/corpus" "$work/findings" "$scratch"
# A campaign continued later keeps the earlier sessions' log and CPU time
# beside the new ones (log.1, cpu.1, ...); fuzz/campaign.sh adds them up.
if [ -f "$work/log" ]; then
  n=1
  while [ -f "$work/log.$n" ]; do n=$((n + 1)); done
  mv "$work/log" "$work/log.$n"
  [ -f "$work/cpu" ] && mv "$work/cpu" "$work/cpu.$n"
fi
cd "$scratch"
export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1:allocator_may_return_null=1}
# The suppressions only cover the libraries' known reports (see the file).
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1:suppressions=$root/fuzz/ubsan-libraries.supp}
export LSAN_OPTIONS=${LSAN_OPTIONS:-suppressions=$root/fuzz/lsan-libraries.supp}
wall=$seconds
[ "${CPU:-0}" = 1 ] && wall=$((seconds * 50))
# New inputs go into the first folder; the seed and regression folders are read
# only (a target may have no saved failures yet).
inputs=("$work/corpus")
for folder in "$root/fuzz/corpus/$target" "$root/fuzz/regressions/$target"; do
  [ -d "$folder" ] && inputs+=("$folder")
done
"$build/fuzz/fuzz_$target" "${inputs[@]}" \
  -max_total_time="$wall" -timeout=10 -rss_limit_mb=2560 -max_len=65536 \
  -artifact_prefix="$work/findings/" -print_final_stats=1 -close_fd_mask=1 ${FUZZ_FLAGS:-} \
  > "$work/log" 2>&1 &
pid=$!
# The fuzzer's CPU seconds, read every few seconds while it runs.
tick=$(getconf CLK_TCK)
(
  while [ -r "/proc/$pid/stat" ]; do
    used=$(awk -v t="$tick" '{ printf "%d", ($14 + $15) / t }' "/proc/$pid/stat" 2>/dev/null) || break
    [ -n "$used" ] && echo "$used" > "$work/cpu"
    if [ "${CPU:-0}" = 1 ] && [ "${used:-0}" -ge "$seconds" ]; then
      kill -INT "$pid" 2>/dev/null
      break
    fi
    sleep 5
  done
) &
watcher=$!
set +e
wait "$pid"
status=$?
set -e
kill "$watcher" 2>/dev/null || true
wait "$watcher" 2>/dev/null || true
# 72: interrupted as asked (libFuzzer's exit code for SIGINT).
[ "${CPU:-0}" = 1 ] && [ "$status" = 72 ] && status=0
grep -E '^(#[0-9]+[[:space:]]+(INITED|DONE|pulse)|==|SUMMARY|stat::|artifact_prefix|Test unit written)' "$work/log" | tail -n 40 || true
echo "cpu_seconds: $(cat "$work/cpu" 2>/dev/null || echo 0)"
ls "$work/findings" | sed 's/^/finding: /'
exit "$status"
