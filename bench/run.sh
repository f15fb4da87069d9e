#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Builds the project, makes the benchmark corpus, and times the whole batch
# (decode -> fit 640 x 480 with Lanczos -> JPEG quality 80) of brimzel-cli in
# exact and fast mode beside the decode floor (libjpeg-turbo's djpeg decoding
# the same files, one process per core) and the usual command-line resizers.
# Every contestant runs once per round, one after the other, so a machine
# that gets busier or quieter affects all of them alike; each ratio is taken
# within its round and the median over the rounds is printed.
#   bench/run.sh [BUILD_DIR]
#   BRIMZEL_BENCH_SKIP_BUILD=1  reuse a built BUILD_DIR
#   BRIMZEL_BENCH_ROUNDS=N      rounds (default 5)
#   BRIMZEL_BENCH_ONLY=avif-heic  only the AVIF and HEIC rows
#   BRIMZEL_BENCH_CPUS=LIST     run every contestant on these processors only
#                               (a taskset list such as 0,1; the worker and
#                               process counts follow), so machines of
#                               different sizes measure the same job
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-"$root/build-bench"}
out="$root/bench/out"
corpus="$out/corpus"
detail="$out/detail"
rounds=${BRIMZEL_BENCH_ROUNDS:-5}
pin=()
if [ -n "${BRIMZEL_BENCH_CPUS:-}" ]; then
  pin=(taskset -c "$BRIMZEL_BENCH_CPUS")
fi
cores=$("${pin[@]}" nproc)

if [ "${BRIMZEL_BENCH_SKIP_BUILD:-0}" != 1 ]; then
  bash "$root/scripts/build.sh" "$build"
fi
bench="$build/bin/brimzel_bench"
cli="$build/bin/brimzel-cli"
"$bench" gen "$corpus" >/dev/null
"$bench" gen-detail "$detail" >/dev/null

# The peers are installed here only, for this comparison; the build never
# needs them.
peers=(imagemagick graphicsmagick libvips-tools libjpeg-turbo-progs time)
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

work="$out/work"
fresh() { rm -rf "$work" && mkdir -p "$work"; }
list() { local IFS=';'; echo "$*"; }

# The contestants. Each takes the files to process as arguments and writes
# into $work, which is emptied before every run (outside the timing).
floor()         { printf '%s\n' "$@" | xargs -P "$cores" -n 1 djpeg -outfile /dev/null; }
exact()         { "$cli" --no-main-config --quiet --jobs="$cores" "/file=$(list "$@")" "/output=$work" /onexists=2 /start; }
exact_1()       { "$cli" --no-main-config --quiet --jobs=1 "/file=$(list "$@")" "/output=$work" /onexists=2 /start; }
fast()          { "$cli" --no-main-config --quiet --jobs="$cores" --fast "/file=$(list "$@")" "/output=$work" /onexists=2 /start; }
thumbs_orig()   { "$cli" --no-main-config --quiet --jobs="$cores" --thumbnails --thumb-from=original "/file=$(list "$@")" "/output=$work" /onexists=2 /start; }
fast_thumbs()   { "$cli" --no-main-config --quiet --jobs="$cores" --fast --thumbnails --thumb-from=original "/file=$(list "$@")" "/output=$work" /onexists=2 /start; }
thumbs_output() { "$cli" --no-main-config --quiet --jobs="$cores" --thumbnails --thumb-from=output "/file=$(list "$@")" "/output=$work" /onexists=2 /start; }
edge_2400()     { "$cli" --no-main-config --quiet --jobs="$cores" --long-edge=2400 "/file=$(list "$@")" "/output=$work" /onexists=2 /start; }
size_sets()     { "$cli" --no-main-config --quiet --jobs="$cores" --long-edge=2400 --size-set=1200,600 "/file=$(list "$@")" "/output=$work" /onexists=2 /start; }
three_runs()    { local e; for e in 2400 1200 600; do "$cli" --no-main-config --quiet --jobs="$cores" --long-edge=$e --suffix=_$e "/file=$(list "$@")" "/output=$work" /onexists=2 /start; done; }
exact_png()     { "$cli" --no-main-config --quiet --jobs="$cores" --format=png "/file=$(list "$@")" "/output=$work" /onexists=2 /start; }
# 12 MP -> fit 1600 x 1200 in the formats with their own encoders, at the
# program's defaults (JPEG XL quality 80 = distance 1.9, effort 5; WebP
# quality 80, method 4), and libvips' thumbnailer with the same settings, one
# single-threaded process per file, one per core.
jxl_1600()      { "$cli" --no-main-config --quiet --jobs="$cores" --width=1600 --height=1200 --format=jxl "/file=$(list "$@")" "/output=$work" /onexists=2 /start; }
webp_1600()     { "$cli" --no-main-config --quiet --jobs="$cores" --width=1600 --height=1200 --format=webp "/file=$(list "$@")" "/output=$work" /onexists=2 /start; }
png_1600()      { "$cli" --no-main-config --quiet --jobs="$cores" --width=1600 --height=1200 --format=png --png-level=1 "/file=$(list "$@")" "/output=$work" /onexists=2 /start; }
vips_jxl_1600() { printf '%s\n' "$@" | VIPS_CONCURRENCY=1 xargs -P "$cores" -I{} vipsthumbnail --size 1600x1200 -o "$work/%s.jxl[distance=1.9,effort=5]" {}; }
vips_webp_1600(){ printf '%s\n' "$@" | VIPS_CONCURRENCY=1 xargs -P "$cores" -I{} vipsthumbnail --size 1600x1200 -o "$work/%s.webp[Q=80,effort=4]" {}; }
vips_png_1600() { printf '%s\n' "$@" | VIPS_CONCURRENCY=1 xargs -P "$cores" -I{} vipsthumbnail --size 1600x1200 -o "$work/%s.png[compression=1]" {}; }
imagemagick()   { mogrify -path "$work" -filter Lanczos -resize 640x480 -quality 80 "$@"; }
graphicsmagick(){
  # gm puts an input's own path under the output folder: hand it bare names.
  local names=() f
  for f in "$@"; do names+=("$(basename "$f")"); done
  (cd "$(dirname "$1")" && gm mogrify -output-directory "$work" -filter Lanczos -resize 640x480 -quality 80 "${names[@]}")
}
vips_resize()   {
  # One `vips resize` per file, one per core; the scale that fits 640 x 480.
  printf '%s\n' "$@" | xargs -P "$cores" -I{} sh -c \
    's=$(vipsheader -f width "$1"); h=$(vipsheader -f height "$1");
     sc=$(echo "if (640 / $s < 480 / $h) 640 / $s else 480 / $h" | bc -l);
     vips resize "$1" "$2/$(basename "$1" .jpg)_v.jpg[Q=80]" "$sc"' _ {} "$work"
}
# Not contestants but a yardstick: the resampler's multiply-adds for the job
# and nothing else (no decoding, no memory, no files), on as many threads.
# Beside the batch, arith_128 - arith_none (the same process without the
# multiply-adds) is the least the thumbnails can add.
arith_640()     { "$bench" arith 640 480 "$cores" "$@" >/dev/null; }
arith_128()     { "$bench" arith 128 96 "$cores" "$@" >/dev/null; }
arith_none()    { "$bench" arith 0 0 "$cores" "$@" >/dev/null; }
vipsthumbnail_jpg() { vipsthumbnail --size 640x480 -o "$work/%s_t.jpg[Q=80]" "$@"; }
vipsthumbnail_png() { vipsthumbnail --size 640x480 -o "$work/%s_t.png[interlace,compression=5]" "$@"; }

# run_rounds LABEL FLOOR CONTESTANT... -- FILES...: times every contestant
# once per round; prints each one's median wall time, its median ratio to
# FLOOR and to the first contestant after it, and its largest peak resident
# memory (one process; for the per-file peers, the largest of them).
run_rounds() {
  local label=$1; shift
  local names=()
  while [ "$1" != -- ]; do names+=("$1"); shift; done
  shift
  local files=("$@")
  declare -A wall peak
  for ((r = 0; r < rounds; r++)); do
    for name in "${names[@]}"; do
      fresh
      local start end kib
      start=$(date +%s.%N)
      /usr/bin/time -f '%M' -o "$out/peak-kib" "${pin[@]}" bash -c "$(declare -f "$name" list); $(declare -p cores cli bench work); $name \"\$@\"" \
        _ "${files[@]}" >/dev/null 2>"$out/last-stderr" || { echo "$name failed:"; tail -n 5 "$out/last-stderr"; exit 1; }
      kib=$(tail -n 1 "$out/peak-kib")
      end=$(date +%s.%N)
      wall["$name|$r"]=$(echo "$end - $start" | bc -l)
      [ "${peak[$name]:-0}" -lt "$kib" ] && peak[$name]=$kib
    done
  done
  echo
  echo "== $label: ${#files[@]} files, $rounds rounds, $cores workers (load average $(cut -d' ' -f1-3 /proc/loadavg))"
  printf '%-20s %10s %12s %14s %10s\n' tool "wall s" "/ ${names[0]}" "/ ${names[1]}" "peak MiB"
  median() { sort -g | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }
  for name in "${names[@]}"; do
    local w a b
    w=$(for ((r = 0; r < rounds; r++)); do echo "${wall[$name|$r]}"; done | median)
    a=$(for ((r = 0; r < rounds; r++)); do echo "${wall[$name|$r]} / ${wall[${names[0]}|$r]}" | bc -l; done | median)
    b=$(for ((r = 0; r < rounds; r++)); do echo "${wall[$name|$r]} / ${wall[${names[1]}|$r]}" | bc -l; done | median)
    printf '%-20s %10.3f %12.2f %14.2f %10.1f\n' "$name" "$w" "$a" "$b" "$(echo "${peak[$name]} / 1024" | bc -l)"
  done
}

large=("$corpus"/large_*.jpg)
medium=("$corpus"/medium_*.jpg)

# AVIF and HEIC: 12 MP JPEG -> fit 1600 x 1200 written at the same quality
# and encoder speed on both sides (quality 50; AV1 speed 6, which is libvips'
# effort 3; libvips leaves x265 at libheif's preset "slow", we use "medium"),
# and 12 MP HEIC sources -> JPEG q80. libvips runs one process per core.
# Then, outside the timing, size and PSNR of both sides' files from the
# detailed photographs, each against its own side's lossless PNG of the same
# resize (the two resamplers differ, so each encoder is judged on its input).
heic_sources="$out/heic"
if [ ! -d "$heic_sources" ]; then
  mkdir -p "$heic_sources.part"
  printf '%s\n' "${large[@]}" | xargs -P "$cores" -I{} sh -c \
    'heif-enc -q 50 "$1" -o "$2/$(basename "$1" .jpg).heic" >/dev/null' _ {} "$heic_sources.part"
  mv "$heic_sources.part" "$heic_sources"
fi
heics=("$heic_sources"/*.heic)
fit_avif()      { "$cli" --no-main-config --quiet --jobs="$cores" --width=1600 --height=1200 --format=avif "/file=$(list "$@")" "/output=$work" /onexists=2 /start; }
fit_heic()      { "$cli" --no-main-config --quiet --jobs="$cores" --width=1600 --height=1200 --format=heic "/file=$(list "$@")" "/output=$work" /onexists=2 /start; }
heic_to_jpg()   { "$cli" --no-main-config --quiet --jobs="$cores" --width=1600 --height=1200 --format=jpg "/file=$(list "$@")" "/output=$work" /onexists=2 /start; }
vips_avif()     { printf '%s\n' "$@" | xargs -P "$cores" -I{} vipsthumbnail --size 1600x1200 -o "$work/%s.avif[Q=50,compression=av1,effort=3,bitdepth=8]" {}; }
vips_heic()     { printf '%s\n' "$@" | xargs -P "$cores" -I{} vipsthumbnail --size 1600x1200 -o "$work/%s.heic[Q=50,compression=hevc,bitdepth=8]" {}; }
vips_heic_jpg() { printf '%s\n' "$@" | xargs -P "$cores" -I{} vipsthumbnail --size 1600x1200 -o "$work/%s.jpg[Q=80]" {}; }
run_rounds "12 MP JPEG -> fit 1600 x 1200, AVIF q50 speed 6" floor fit_avif vips_avif -- "${large[@]}"
run_rounds "12 MP JPEG -> fit 1600 x 1200, HEIC q50" floor fit_heic vips_heic -- "${large[@]}"
# (djpeg cannot be the floor of HEIC sources: the ratio is to our run.)
run_rounds "12 MP HEIC -> fit 1600 x 1200, JPEG q80" heic_to_jpg vips_heic_jpg -- "${heics[@]}"
# PSNR of a file against the exact PNG of the same photograph; AVIF and HEIC
# go through libheif's converter to PNG first.
psnr_of() {
  local file=$1 reference=$2 png="$out/psnr-decoded.png"
  case "$file" in
    *.avif | *.heic) heif-convert "$file" "$png" >/dev/null ;;
    *) png=$file ;;
  esac
  compare -metric PSNR "$reference" "$png" null: 2>&1 || true
}
echo
detail_files=("$detail"/*.jpg)
echo "== detailed photographs -> fit 1600 x 1200: bytes, and PSNR against the same side's PNG (${#detail_files[@]} files)"
quality_dir="$out/quality"
rm -rf "$quality_dir" && mkdir -p "$quality_dir"/{png,vips-png,ours,vips}
"$cli" --no-main-config --quiet --width=1600 --height=1200 --format=png "/file=$(list "${detail_files[@]}")" "/output=$quality_dir/png" /onexists=2 /start
for f in "${detail_files[@]}"; do vipsthumbnail --size 1600x1200 -o "$quality_dir/vips-png/%s.png" "$f"; done
printf '%-12s %12s %10s %12s %10s\n' format "ours KiB" "ours dB" "libvips KiB" "libvips dB"
for format in avif heic; do
  "$cli" --no-main-config --quiet --width=1600 --height=1200 --format=$format "/file=$(list "${detail_files[@]}")" "/output=$quality_dir/ours" /onexists=2 /start
  options="Q=50,compression=av1,effort=3,bitdepth=8"
  [ "$format" = heic ] && options="Q=50,compression=hevc,bitdepth=8"
  for f in "${detail_files[@]}"; do vipsthumbnail --size 1600x1200 -o "$quality_dir/vips/%s.$format[$options]" "$f"; done
  ours_bytes=0 vips_bytes=0 ours_db=0 vips_db=0
  for f in "${detail_files[@]}"; do
    name=$(basename "$f" .jpg)
    ours_bytes=$((ours_bytes + $(stat -c %s "$quality_dir/ours/$name.$format")))
    vips_bytes=$((vips_bytes + $(stat -c %s "$quality_dir/vips/$name.$format")))
    ours_db=$(echo "$ours_db + $(psnr_of "$quality_dir/ours/$name.$format" "$quality_dir/png/$name.png")" | bc -l)
    vips_db=$(echo "$vips_db + $(psnr_of "$quality_dir/vips/$name.$format" "$quality_dir/vips-png/$name.png")" | bc -l)
  done
  n=${#detail_files[@]}
  printf '%-12s %12d %10.2f %12d %10.2f\n' "$format q50" $((ours_bytes / n / 1024)) "$(echo "$ours_db / $n" | bc -l)" \
    $((vips_bytes / n / 1024)) "$(echo "$vips_db / $n" | bc -l)"
done
# BRIMZEL_BENCH_ONLY=avif-heic stops here, for a short run of these rows.
[ "${BRIMZEL_BENCH_ONLY:-}" = avif-heic ] && exit 0

echo "== resampler alone, 12 MP -> 640 x 480 and 128 x 96"
"${pin[@]}" "$bench" resample 3 0
"${pin[@]}" "$bench" resample 3 1
echo "== the choosable filters, on stored values and on linear light (cpu time against lanczos3)"
"${pin[@]}" "$bench" filters 3
echo "== file size limit: encodes per photo (fitted to 1600 on the long edge, JPEG at most q80, each search from the last answer)"
"$bench" targetsize "$detail" 400000
"$bench" targetsize "$detail" 250000
"$bench" targetsize "$corpus" 150000
echo "== fast mode against exact mode (in memory, before the JPEG encoder): the smooth corpus, then detailed photographs"
"$bench" psnr "$corpus" 640 480
"$bench" psnr "$corpus" 128 96
"$bench" psnr "$detail" 640 480
"$bench" psnr "$detail" 128 96

run_rounds "12 MP JPEG -> fit 640 x 480, JPEG q80" \
  floor exact fast imagemagick graphicsmagick vips_resize vipsthumbnail_jpg arith_640 arith_none -- "${large[@]}"
run_rounds "2 MP JPEG -> fit 640 x 480, JPEG q80" \
  floor exact fast vipsthumbnail_jpg -- "${medium[@]}"
run_rounds "one 12 MP JPEG alone (the idle worker resamples what the other decodes; compare exact_1)" \
  floor exact exact_1 -- "${large[0]}"
run_rounds "thumbnails 128 x 96 as a second pass (ratios to the output pass alone in column 3)" \
  floor exact thumbs_orig thumbs_output fast fast_thumbs arith_128 arith_none -- "${large[@]}"
run_rounds "size sets: 12 MP JPEG -> long edges 2400, 1200 and 600 from one read (ratios to the 2400 output alone in column 3)" \
  floor edge_2400 size_sets three_runs -- "${large[@]}"
run_rounds "PNG output (Adam7, zlib level 5)" \
  floor vipsthumbnail_png exact_png -- "${large[@]}"

# JPEG XL and WebP outputs at 1600 x 1200, timed beside libvips; then, once,
# each contestant's bytes and its PSNR against its own lossless (PNG) output
# of the same fit, so the figure is the encoder's loss alone.
run_rounds "24 x 12 MP JPEG -> fit 1600 x 1200, JPEG XL (distance 1.9, effort 5) and WebP q80" \
  floor jxl_1600 vips_jxl_1600 webp_1600 vips_webp_1600 -- "${large[@]}"
quality_of() {
  local name=$1 ref=$2 ext=$3 decode=$4 bytes=0 sum=0 n=0 f p
  fresh
  bash -c "$(declare -f "$name" list); $(declare -p cores cli work); $name \"\$@\"" _ "${large[@]}" >/dev/null 2>&1
  for f in "$work"/*."$ext"; do
    bytes=$((bytes + $(stat -c %s "$f")))
    $decode "$f" "$out/decoded.png" >/dev/null 2>&1
    p=$(compare -metric PSNR "$out/ref/$ref/$(basename "$f" ."$ext").png" "$out/decoded.png" null: 2>&1 || true)
    sum=$(echo "$sum + $p" | bc -l); n=$((n + 1))
  done
  printf '%-20s %12d bytes for %d files, PSNR %6.2f dB against its own PNG\n' "$name" "$bytes" "$n" "$(echo "$sum / $n" | bc -l)"
}
for ref in png_1600 vips_png_1600; do
  fresh
  bash -c "$(declare -f "$ref" list); $(declare -p cores cli work); $ref \"\$@\"" _ "${large[@]}" >/dev/null 2>&1
  rm -rf "$out/ref/$ref" && mkdir -p "$out/ref/$ref" && cp "$work"/*.png "$out/ref/$ref/"
done
djxl_png() { djxl "$1" "$2" --quiet; }
dwebp_png() { dwebp "$1" -o "$2" -quiet; }
echo
echo "== the same outputs once: size and PSNR (${#large[@]} files)"
quality_of jxl_1600 png_1600 jxl djxl_png
quality_of vips_jxl_1600 vips_png_1600 jxl djxl_png
quality_of webp_1600 png_1600 webp dwebp_png
quality_of vips_webp_1600 vips_png_1600 webp dwebp_png

# Start-up: one small photo per process, as a job array or GNU parallel runs
# it. The floor is djpeg decoding the same file; --version is the program's
# start alone.
small="$out/small.jpg"
[ -s "$small" ] || vipsthumbnail --size 320x240 -o "$small[Q=90]" "${medium[0]}"
small_files=()
for ((i = 0; i < 20; i++)); do small_files+=("$small"); done
small_floor_20() { local f; for f in "$@"; do djpeg -outfile /dev/null "$f"; done; }
small_run_20()   { local f; for f in "$@"; do "$cli" --no-main-config --quiet --width=160 --height=120 "/output=$work" /onexists=2 "$f"; done; }
version_20()     { local f; for f in "$@"; do "$cli" --version >/dev/null; done; }
run_rounds "one 320 x 240 JPEG -> 160 x 120 per process, 20 processes in a row" \
  small_floor_20 small_run_20 version_20 -- "${small_files[@]}"

# Scaling: the same batch at 2, 8 and 14 workers, each pinned to as many
# processors other than the first (it takes the interrupts), beside the decode
# floor and libvips' thumbnailer at the same counts.
if [ -z "${BRIMZEL_BENCH_CPUS:-}" ]; then
  all=$(nproc)
  for n in 2 8 14; do
    [ "$n" -lt "$all" ] || continue
    pin=(taskset -c "1-$n")
    cores=$n
    run_rounds "scaling: 12 MP JPEG -> fit 640 x 480 at $n workers on processors 1-$n" \
      floor exact fast vipsthumbnail_jpg -- "${large[@]}"
  done
fi
