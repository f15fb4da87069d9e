#!/usr/bin/env bash
# Builds the project, makes the benchmark corpus and compares our pipeline
# (decode -> fit 640 x 480 with Lanczos -> JPEG quality 80) with two common
# command-line resizers on the same files, one thread and all cores.
#   bench/run.sh [BUILD_DIR]        (BRIMZEL_BENCH_SKIP_BUILD=1 reuses a built BUILD_DIR)
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-"$root/build-bench"}
out="$root/bench/out"
corpus="$out/corpus"
cores=$(nproc)

if [ "${BRIMZEL_BENCH_SKIP_BUILD:-0}" != 1 ]; then
  bash "$root/scripts/build.sh" "$build"
fi
bench="$build/bin/brimzel_bench"
"$bench" gen "$corpus" >/dev/null
files=("$corpus"/*.jpg)
count=${#files[@]}

# The peers (and bc for the arithmetic) are installed here only, for this
# comparison; the build never needs them.
peers=(imagemagick libvips-tools bc)
missing=()
for p in "${peers[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
  SUDO=""
  [ "$(id -u)" -ne 0 ] && SUDO="sudo"
  export DEBIAN_FRONTEND=noninteractive
  $SUDO apt-get update -qq
  $SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
fi

# time_run NAME THREADS COMMAND...: wall and CPU (user + system) seconds of one
# run, recorded for the table. CPU seconds stay meaningful on a busy machine.
declare -A seconds cpu
time_run() {
  local name=$1 threads=$2
  shift 2
  local times
  times=$( { TIMEFORMAT='%R %U %S'; time "$@" >/dev/null 2>&1; } 2>&1 )
  read -r real user sys <<<"$times"
  seconds["$name|$threads"]=$real
  cpu["$name|$threads"]=$(echo "$user + $sys" | bc -l)
}

fresh() { rm -rf "$1" && mkdir -p "$1"; }

echo "== resampler alone"
"$bench" resample 3

echo "== pipeline, $count files"
for threads in 1 "$cores"; do
  fresh "$out/ours"
  "$bench" run "$corpus" "$out/ours" "$threads"
  fresh "$out/ours"
  time_run ours "$threads" "$bench" run "$corpus" "$out/ours" "$threads"

  fresh "$out/magick"
  cp "${files[@]}" "$out/magick/"
  time_run mogrify "$threads" env MAGICK_THREAD_LIMIT="$threads" OMP_NUM_THREADS="$threads" \
    mogrify -filter Lanczos -resize 640x480 -quality 80 "$out"/magick/*.jpg

  fresh "$out/vips"
  cp "${files[@]}" "$out/vips/"
  time_run vipsthumbnail "$threads" env VIPS_CONCURRENCY="$threads" \
    vipsthumbnail --size 640x480 -o '%s_t.jpg[Q=80]' "$out"/vips/*.jpg
done

# The whole batch engine as a user runs it (naming, existing-file policy,
# ordered commits) on the 12 MP files, one worker and one per core.
echo "== batch run (brimzel-cli) on the 12 MP files"
cli="$build/bin/brimzel-cli"
large=("$corpus"/large_*.jpg)
large_list=$(IFS=';'; echo "${large[*]}")
for jobs in 1 "$cores"; do
  fresh "$out/batch"
  times=$( { TIMEFORMAT='%R %U %S'; time "$cli" --no-main-config --jobs="$jobs" "/file=$large_list" \
    "/output=$out/batch" /onexists=2 /start >/dev/null 2>&1; } 2>&1 )
  read -r real user sys <<<"$times"
  printf 'workers %-3s %6.2f s  %6.2f images/s  %7.1f MP/s  cpu %6.2f s\n' "$jobs" "$real" \
    "$(echo "${#large[@]} / $real" | bc -l)" "$(echo "${#large[@]} * 12 / $real" | bc -l)" "$(echo "$user + $sys" | bc -l)"
done

echo
echo "load average: $(cut -d' ' -f1-3 /proc/loadavg) on $cores cores"
printf '%-14s %7s %9s %9s %11s %9s %13s\n' tool threads wall-s images/s ours/theirs cpu-s "cpu ratio"
for threads in 1 "$cores"; do
  ours=${seconds["ours|$threads"]}
  ourscpu=${cpu["ours|$threads"]}
  for tool in ours mogrify vipsthumbnail; do
    s=${seconds["$tool|$threads"]}
    c=${cpu["$tool|$threads"]}
    # ratios > 1 mean we are faster: our images/s over theirs, their CPU over ours
    printf '%-14s %7s %9.2f %9.2f %11.2f %9.2f %13.2f\n' "$tool" "$threads" "$s" "$(echo "$count / $s" | bc -l)" \
      "$(echo "$s / $ours" | bc -l)" "$c" "$(echo "$c / $ourscpu" | bc -l)"
  done
done
