#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Builds libjpeg-turbo, libpng, libtiff, exiv2, lcms2, libraw, libde265 and
# libheif from Debian's own source packages with the fuzzing instrumentation
# (coverage + ASan + UBSan),
# as static libraries in PREFIX. The image and metadata targets learn nothing
# from a system library they cannot see into; linked against these they do:
#   fuzz/build-codec-libs.sh [PREFIX]            (default build-fuzz-codecs/prefix)
#   JOBS=4 fuzz/build-codec-libs.sh              (compile jobs; default: every core)
#   CODEC_LIBS=PREFIX fuzz/run-campaign.sh png 900 build-fuzz-codecs
# Needs the deb-src entries of the release this machine runs. They are used
# through a private apt configuration, so the system's sources stay untouched.
# Needs dpkg-dev, clang-14, cmake, and the build tools of the packages
# (autoconf, automake, libtool, nasm; exiv2's XMP toolkit needs libexpat1-dev),
# which the script installs when missing.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
prefix=${1:-"$root/build-fuzz-codecs/prefix"}
work=$(dirname "$prefix")/src
mkdir -p "$work" "$prefix"
prefix=$(cd "$prefix" && pwd)

need=()
for tool in dpkg-source:dpkg-dev autoreconf:autoconf automake:automake libtoolize:libtool nasm:nasm; do
  command -v "${tool%%:*}" >/dev/null || need+=("${tool##*:}")
done
dpkg-query -W -f='${Status}' libexpat1-dev 2>/dev/null | grep -q 'install ok installed' || need+=(libexpat1-dev)
if [ ${#need[@]} -gt 0 ]; then
  sudo=""; [ "$(id -u)" -eq 0 ] || sudo=sudo
  $sudo apt-get install -y "${need[@]}"
fi

# A private apt state that knows the source packages of this release.
. /etc/os-release
apt_dir="$work/apt"
mkdir -p "$apt_dir/lists/partial" "$apt_dir/archives/partial"
cat > "$apt_dir/sources.list" <<SOURCES
deb-src http://deb.debian.org/debian $VERSION_CODENAME main
deb-src http://deb.debian.org/debian-security $VERSION_CODENAME-security main
deb-src http://deb.debian.org/debian $VERSION_CODENAME-updates main
SOURCES
apt_opts=(-o "Dir::Etc::SourceList=$apt_dir/sources.list" -o "Dir::Etc::SourceParts=-"
          -o "Dir::State::Lists=$apt_dir/lists" -o "Dir::Cache::Archives=$apt_dir/archives"
          -o "APT::Get::List-Cleanup=0")
apt-get "${apt_opts[@]}" update
cd "$work"
# The newest version listed may not be on the mirror yet (a security update
# announced before its files arrive): older listed versions are tried next.
fetch_source() {
  local package=$1 version
  apt-get "${apt_opts[@]}" source "$package" && return 0
  for version in $(apt-cache "${apt_opts[@]}" showsrc "$package" | awk '/^Version:/ {print $2}' | sort -urV); do
    apt-get "${apt_opts[@]}" source "$package=$version" && return 0
  done
  echo "No source of $package could be fetched" >&2
  return 1
}
for package in libjpeg-turbo libpng1.6 tiff exiv2 lcms2 libraw libde265 libheif; do
  ls -d "$work"/"${package%1.6}"*/ >/dev/null 2>&1 || fetch_source "$package"
done

export CC=clang-14 CXX=clang++-14
flags="-fsanitize=fuzzer-no-link,address,undefined -fno-omit-frame-pointer -gline-tables-only -O1"
export CFLAGS="$flags" CXXFLAGS="$flags" LDFLAGS="-fsanitize=address,undefined"
jobs=${JOBS:-$(nproc)}

# libjpeg-turbo: the IJG API, static, without SIMD (assembly is not instrumented).
# (Its install rules take a relative library folder from the build folder.)
src=$(ls -d "$work"/libjpeg-turbo-*/ | head -n 1)
cmake -S "$src" -B "$work/build-jpeg" -G Ninja -DCMAKE_INSTALL_PREFIX="$prefix" -DCMAKE_INSTALL_LIBDIR="$prefix/lib" \
  -DENABLE_SHARED=OFF -DENABLE_STATIC=ON -DWITH_SIMD=OFF -DWITH_TURBOJPEG=OFF -DCMAKE_BUILD_TYPE=Release \
  -DCMAKE_C_FLAGS_RELEASE="" -DCMAKE_POSITION_INDEPENDENT_CODE=ON
[ -f "$prefix/lib/libjpeg.a" ] || cmake --build "$work/build-jpeg" -j "$jobs" --target install

# libpng against the system zlib.
src=$(ls -d "$work"/libpng1.6-*/ | head -n 1)
[ -f "$prefix/lib/libpng16.a" ] ||
  (cd "$src" && ./configure --prefix="$prefix" --disable-shared --enable-static --with-pic && make -j "$jobs" install)

# libtiff with only the codecs our files use (zlib, our jpeg); no other
# libraries. Its source package carries no configure script: CMake it is.
src=$(ls -d "$work"/tiff-*/ | head -n 1)
cmake -S "$src" -B "$work/build-tiff" -G Ninja -DCMAKE_INSTALL_PREFIX="$prefix" -DCMAKE_INSTALL_LIBDIR="$prefix/lib" \
  -DBUILD_SHARED_LIBS=OFF -DCMAKE_BUILD_TYPE=Release -DCMAKE_C_FLAGS_RELEASE="" -DCMAKE_POSITION_INDEPENDENT_CODE=ON \
  -Dtiff-tools=OFF -Dtiff-tests=OFF -Dtiff-contrib=OFF -Dtiff-docs=OFF -Dcxx=OFF \
  -Dzlib=ON -Dlibdeflate=OFF -Djpeg=ON -Dold-jpeg=ON -Djbig=OFF -Dlerc=OFF -Dlzma=OFF -Dzstd=OFF -Dwebp=OFF \
  -DJPEG_INCLUDE_DIR="$prefix/include" -DJPEG_LIBRARY="$prefix/lib/libjpeg.a"
cmake --build "$work/build-tiff" -j "$jobs" --target install

# exiv2 (EXIF, XMP, IPTC, ICC of JPEG and PNG) with its XMP toolkit (expat),
# PNG support (zlib), nothing that reads the network or other libraries.
src=$(ls -d "$work"/exiv2-*/ | head -n 1)
cmake -S "$src" -B "$work/build-exiv2" -G Ninja -DCMAKE_INSTALL_PREFIX="$prefix" -DCMAKE_INSTALL_LIBDIR="$prefix/lib" \
  -DBUILD_SHARED_LIBS=OFF -DCMAKE_BUILD_TYPE=Release -DCMAKE_CXX_FLAGS_RELEASE="" -DCMAKE_C_FLAGS_RELEASE="" \
  -DCMAKE_POSITION_INDEPENDENT_CODE=ON -DEXIV2_ENABLE_XMP=ON -DEXIV2_ENABLE_PNG=ON -DEXIV2_ENABLE_NLS=OFF \
  -DEXIV2_ENABLE_WEBREADY=OFF -DEXIV2_ENABLE_CURL=OFF -DEXIV2_ENABLE_VIDEO=OFF -DEXIV2_ENABLE_BMFF=OFF \
  -DEXIV2_BUILD_SAMPLES=OFF -DEXIV2_BUILD_EXIV2_COMMAND=OFF -DEXIV2_BUILD_UNIT_TESTS=OFF -DEXIV2_BUILD_DOC=OFF \
  -DEXIV2_ENABLE_LENSDATA=ON -DEXIV2_ENABLE_DYNAMIC_RUNTIME=OFF
[ -f "$prefix/lib/libexiv2.a" ] || cmake --build "$work/build-exiv2" -j "$jobs" --target install

# lcms2 without its utilities (they would want libjpeg and libtiff).
src=$(ls -d "$work"/lcms2-*/ | head -n 1)
[ -f "$prefix/lib/liblcms2.a" ] ||
  (cd "$src" && ./configure --prefix="$prefix" --disable-shared --enable-static --with-pic --without-jpeg --without-tiff \
     && make -j "$jobs" install)
# libraw (camera raw files): no OpenMP (its
# threads would hide inputs from the fuzzer), no colour management or
# JPEG 2000; lossy DNG through our jpeg, deflated DNG through zlib.
src=$(ls -d "$work"/libraw-*/ | head -n 1)
[ -f "$prefix/lib/libraw_r.a" ] ||
  (cd "$src" && { [ -x configure ] || autoreconf -fi; } \
     && ./configure --prefix="$prefix" --disable-shared --enable-static --with-pic --disable-openmp --disable-lcms \
          --disable-jasper --disable-examples --enable-jpeg --enable-zlib \
          CPPFLAGS="-I$prefix/include" LDFLAGS="$LDFLAGS -L$prefix/lib" \
     && make -j "$jobs" install)
# libde265 (HEVC) as a library only, without its SIMD paths, and libheif
# with it built in. No AV1 decoder: the AVIF target fuzzes the container
# (the boxes, the items, their properties) and stops at the codec.
src=$(ls -d "$work"/libde265-*/ | head -n 1)
cmake -S "$src" -B "$work/build-de265" -G Ninja -DCMAKE_INSTALL_PREFIX="$prefix" -DCMAKE_INSTALL_LIBDIR="$prefix/lib" \
  -DBUILD_SHARED_LIBS=OFF -DCMAKE_BUILD_TYPE=Release -DCMAKE_C_FLAGS_RELEASE="" -DCMAKE_CXX_FLAGS_RELEASE="" \
  -DCMAKE_POSITION_INDEPENDENT_CODE=ON -DENABLE_SDL=OFF -DENABLE_DECODER=OFF -DENABLE_ENCODER=OFF -DDISABLE_SSE=ON
[ -f "$prefix/lib/libde265.a" ] || cmake --build "$work/build-de265" -j "$jobs" --target install
src=$(ls -d "$work"/libheif-*/ | head -n 1)
PKG_CONFIG_PATH="$prefix/lib/pkgconfig" cmake -S "$src" -B "$work/build-heif" -G Ninja -DCMAKE_INSTALL_PREFIX="$prefix" \
  -DCMAKE_INSTALL_LIBDIR="$prefix/lib" -DBUILD_SHARED_LIBS=OFF -DCMAKE_BUILD_TYPE=Release -DCMAKE_C_FLAGS_RELEASE="" \
  -DCMAKE_CXX_FLAGS_RELEASE="" -DCMAKE_POSITION_INDEPENDENT_CODE=ON -DCMAKE_PREFIX_PATH="$prefix" -DWITH_EXAMPLES=OFF \
  -DWITH_LIBDE265=ON -DWITH_LIBDE265_PLUGIN=OFF -DWITH_X265=OFF -DWITH_AOM_DECODER=OFF -DWITH_AOM_ENCODER=OFF \
  -DWITH_DAV1D=OFF -DWITH_RAV1E=OFF -DWITH_SvtEnc=OFF -DWITH_GDK_PIXBUF=OFF -DENABLE_PLUGIN_LOADING=OFF \
  -DWITH_FUZZERS=OFF -DBUILD_TESTING=OFF
[ -f "$prefix/lib/libheif.a" ] || cmake --build "$work/build-heif" -j "$jobs" --target install
echo "Instrumented codecs in $prefix"
