#!/usr/bin/env bash
# A fuzzing campaign for one target, for as long as asked.
#   fuzz/run-campaign.sh TARGET SECONDS [BUILD_DIR]
# Builds the libFuzzer targets (clang, BRIMZEL_FUZZ=ON) in BUILD_DIR (default
# build-fuzz), then fuzzes TARGET starting from fuzz/corpus/TARGET and from
# what earlier campaigns kept in BUILD_DIR/fuzz-work/TARGET/corpus. Inputs
# that fail land in BUILD_DIR/fuzz-work/TARGET/findings/; once fixed, copy each
# into fuzz/regressions/TARGET/ so the test suite replays it for good.
# Run it niced; the final statistics (executions, coverage) end the log.
# With CODEC_LIBS=DIR (see fuzz/build-codec-libs.sh) the image targets link
# libpng, libjpeg-turbo and libtiff instrumented from Debian's sources.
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
cmake --build "$build" -j "$(nproc)" --target "fuzz_$target"

work="$build/fuzz-work/$target"
mkdir -p "$work/corpus" "$work/findings" "$work/scratch"
# The targets that read paths see an empty working folder.
cd "$work/scratch"
export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1:allocator_may_return_null=1}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}
set +e
"$build/fuzz/fuzz_$target" "$work/corpus" "$root/fuzz/corpus/$target" "$root/fuzz/regressions/$target" \
  -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2560 -max_len=65536 \
  -artifact_prefix="$work/findings/" -print_final_stats=1 -close_fd_mask=1 ${FUZZ_FLAGS:-} \
  2>&1 | tee "$work/log" | grep -E '^(#[0-9]+ +(INITED|DONE|pulse)|==|SUMMARY|stat::|artifact_prefix|Test unit written)' 
status=${PIPESTATUS[0]}
set -e
ls "$work/findings" | sed 's/^/finding: /'
exit "$status"
