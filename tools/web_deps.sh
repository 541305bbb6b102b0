#!/usr/bin/env bash
# Builds the game's libraries for WebAssembly from Debian's own source packages, once, into
# build-web/prefix (emscripten's ports would download their sources, which this machine cannot).
# Each library leaves a stamp file; a rerun builds only what has no stamp. Runs niced, two jobs at most.
set -euo pipefail
cd "$(dirname "$0")/.."

ROOT=$PWD/build-web
SRC=$ROOT/deps-src
WORK=$ROOT/deps-build
PREFIX=$ROOT/prefix
JOBS=${WEB_JOBS:-2}
NICE=(nice -n 15)
export NODE_PATH=/usr/share/nodejs
mkdir -p "$SRC" "$WORK" "$PREFIX/lib" "$PREFIX/include" "$PREFIX/stamps"

SUDO=""
if [ "$(id -u)" -ne 0 ]; then SUDO="sudo"; fi
# apt-get source needs a deb-src entry; one is added beside the machine's own Debian source.
src_ready=""
ensure_deb_src() {
  [ -n "$src_ready" ] && return 0
  if ! grep -rqsE '^(deb-src|Types:.*deb-src)' /etc/apt/sources.list /etc/apt/sources.list.d/; then
    echo "web deps: adding a deb-src entry for Debian's source packages"
    # The main archive only: any bookworm version will do, and a security mirror may not carry the
    # sources of every update it lists.
    if [ -f /etc/apt/sources.list.d/debian.sources ]; then
      awk 'BEGIN { RS = ""; ORS = "\n\n" } !/debian-security/ { sub(/Types:[^\n]*/, "Types: deb-src"); print }' \
        /etc/apt/sources.list.d/debian.sources | $SUDO tee /etc/apt/sources.list.d/haulerbay-deb-src.sources >/dev/null
    else
      grep -hE '^deb ' /etc/apt/sources.list | grep -v debian-security | sed 's/^deb /deb-src /' |
        $SUDO tee /etc/apt/sources.list.d/haulerbay-deb-src.list >/dev/null
    fi
    $SUDO env DEBIAN_FRONTEND=noninteractive apt-get update -qq
  fi
  src_ready=1
}

# Source packages, with Debian's patches applied.
unpack() { # package dir
  local pkg=$1 dir=$WORK/$2
  if [ ! -d "$dir" ]; then
    if ! (cd "$SRC" && ls "${pkg}"_*.dsc >/dev/null 2>&1); then
      ensure_deb_src
      (cd "$SRC" && apt-get source --download-only -qq "$pkg" >/dev/null)
    fi
    local dsc
    dsc=$(ls "$SRC/${pkg}"_*.dsc | head -n1)
    dpkg-source --no-check -x "$dsc" "$dir.tmp" >/dev/null
    mv "$dir.tmp" "$dir"
  fi
}

# Common CMake flags: a static Release build for emscripten, installed into the prefix.
CM=(-DCMAKE_BUILD_TYPE=Release -DCMAKE_INSTALL_PREFIX="$PREFIX" -DCMAKE_PREFIX_PATH="$PREFIX"
    -DCMAKE_FIND_ROOT_PATH="$PREFIX" -DBUILD_SHARED_LIBS=OFF -DCMAKE_POSITION_INDEPENDENT_CODE=OFF)
# (No -O2 in CMAKE_C_FLAGS: the size checks of try_compile read strings that the optimiser removes;
# Release brings its own -O3.)

cmake_lib() { # name srcdir [cmake args...]
  local name=$1 dir=$WORK/$2; shift 2
  [ -f "$PREFIX/stamps/$name" ] && return 0
  echo "web deps: building $name"
  local b=$WORK/$name-build
  rm -rf "$b"
  "${NICE[@]}" emcmake cmake -S "$dir" -B "$b" "${CM[@]}" "$@" >"$WORK/$name.log" 2>&1 ||
    { tail -30 "$WORK/$name.log"; exit 1; }
  "${NICE[@]}" cmake --build "$b" -j"$JOBS" >>"$WORK/$name.log" 2>&1 || { tail -30 "$WORK/$name.log"; exit 1; }
  cmake --install "$b" >>"$WORK/$name.log" 2>&1 || { tail -30 "$WORK/$name.log"; exit 1; }
  touch "$PREFIX/stamps/$name"
}

# zlib's CMake wants Windows resources that Debian's source leaves out; its own configure is quick.
unpack zlib zlib
if [ ! -f "$PREFIX/stamps/zlib" ]; then
  echo "web deps: building zlib"
  (cd "$WORK/zlib" && CFLAGS=-O2 "${NICE[@]}" emconfigure ./configure --static --prefix="$PREFIX" &&
    "${NICE[@]}" emmake make -j"$JOBS" libz.a && emmake make install) >"$WORK/zlib.log" 2>&1 ||
    { tail -30 "$WORK/zlib.log"; exit 1; }
  touch "$PREFIX/stamps/zlib"
fi

unpack libpng1.6 libpng
cmake_lib libpng libpng -DPNG_SHARED=OFF -DPNG_TESTS=OFF -DPNG_EXECUTABLES=OFF -DPNG_TOOLS=OFF \
  -DZLIB_LIBRARY="$PREFIX/lib/libz.a" -DZLIB_INCLUDE_DIR="$PREFIX/include"

unpack freetype freetype
cmake_lib freetype freetype -DFT_DISABLE_BZIP2=ON -DFT_DISABLE_HARFBUZZ=ON -DFT_DISABLE_BROTLI=ON \
  -DFT_DISABLE_PNG=ON -DFT_REQUIRE_ZLIB=ON \
  -DZLIB_LIBRARY="$PREFIX/lib/libz.a" -DZLIB_INCLUDE_DIR="$PREFIX/include"

unpack libogg libogg
# CMake's type-size probe cannot read emscripten's output, so libogg is told wasm32's sizes.
sizes=()
for t in INT16:2 UINT16:2 U_INT16:2 INT32:4 UINT32:4 U_INT32:4 INT64:8 SHORT:2 INT:4 LONG:4 LONG_LONG:8; do
  sizes+=(-DHAVE_${t%%:*}_SIZE=TRUE -D${t%%:*}_SIZE=${t##*:})
done
cmake_lib libogg libogg -DINSTALL_DOCS=OFF -DBUILD_TESTING=OFF "${sizes[@]}"

unpack libvorbis libvorbis
cmake_lib libvorbis libvorbis -DOGG_LIBRARY="$PREFIX/lib/libogg.a" -DOGG_INCLUDE_DIR="$PREFIX/include"

# The level backgrounds are JPEG.
unpack libjpeg-turbo libjpeg-turbo
cmake_lib libjpeg libjpeg-turbo -DENABLE_SHARED=OFF -DENABLE_STATIC=ON -DWITH_SIMD=OFF -DWITH_TURBOJPEG=OFF \
  -DWITH_JAVA=OFF -DCMAKE_INSTALL_LIBDIR="$PREFIX/lib" -DHAVE_SIZE_T=TRUE -DSIZE_T=4 -DHAVE_UNSIGNED_LONG=TRUE -DUNSIGNED_LONG=4

unpack libsdl2 SDL2
cmake_lib SDL2 SDL2 -DSDL_SHARED=OFF -DSDL_STATIC=ON -DSDL_TEST=OFF -DSDL_PTHREADS=OFF -DSDL_THREADS=OFF \
  -DSDL_ASSEMBLY=OFF -DSDL_CPUINFO=OFF

unpack libsdl2-image SDL2_image
# (Stamp "SDL2_image-jpeg": a prefix built before it took JPEG builds it again.)
cmake_lib SDL2_image-jpeg SDL2_image -DSDL2IMAGE_SAMPLES=OFF -DSDL2IMAGE_VENDORED=OFF -DSDL2IMAGE_DEPS_SHARED=OFF \
  -DSDL2IMAGE_BACKEND_STB=OFF -DSDL2IMAGE_PNG=ON -DSDL2IMAGE_JPG=ON -DSDL2IMAGE_JPG_SHARED=OFF \
  -DJPEG_LIBRARY="$PREFIX/lib/libjpeg.a" -DJPEG_INCLUDE_DIR="$PREFIX/include" -DSDL2IMAGE_TIF=OFF -DSDL2IMAGE_WEBP=OFF \
  -DSDL2IMAGE_PNG_SHARED=OFF -DSDL2IMAGE_AVIF=OFF -DSDL2IMAGE_JXL=OFF -DSDL2IMAGE_BMP=ON -DSDL2IMAGE_GIF=ON \
  -DSDL2_DIR="$PREFIX/lib/cmake/SDL2" \
  -DPNG_LIBRARY="$PREFIX/lib/libpng16.a" -DPNG_PNG_INCLUDE_DIR="$PREFIX/include" \
  -DZLIB_LIBRARY="$PREFIX/lib/libz.a" -DZLIB_INCLUDE_DIR="$PREFIX/include"

unpack libsdl2-ttf SDL2_ttf
cmake_lib SDL2_ttf SDL2_ttf -DSDL2TTF_SAMPLES=OFF -DSDL2TTF_VENDORED=OFF -DSDL2TTF_HARFBUZZ=OFF \
  -DSDL2_DIR="$PREFIX/lib/cmake/SDL2" \
  -DFREETYPE_LIBRARY="$PREFIX/lib/libfreetype.a" -DFREETYPE_INCLUDE_DIRS="$PREFIX/include/freetype2" \
  -DZLIB_LIBRARY="$PREFIX/lib/libz.a" -DZLIB_INCLUDE_DIR="$PREFIX/include"

unpack libsdl2-mixer SDL2_mixer
cmake_lib SDL2_mixer SDL2_mixer -DSDL2MIXER_SAMPLES=OFF -DSDL2MIXER_VENDORED=OFF -DSDL2MIXER_DEPS_SHARED=OFF \
  -DSDL2MIXER_VORBIS=VORBISFILE -DSDL2MIXER_VORBIS_VORBISFILE_SHARED=OFF -DSDL2MIXER_OPUS=OFF -DSDL2MIXER_FLAC=OFF -DSDL2MIXER_MOD=OFF \
  -DSDL2MIXER_MIDI=OFF -DSDL2MIXER_MP3=OFF -DSDL2MIXER_WAVE=ON \
  -DSDL2_DIR="$PREFIX/lib/cmake/SDL2" \
  -DOgg_DIR="$PREFIX/lib/cmake/Ogg" -DVorbis_DIR="$PREFIX/lib/cmake/Vorbis"

unpack box2d box2d
cmake_lib box2d box2d -DBOX2D_BUILD_UNIT_TESTS=OFF -DBOX2D_BUILD_TESTBED=OFF -DBOX2D_BUILD_DOCS=OFF

unpack pugixml pugixml
cmake_lib pugixml pugixml -DPUGIXML_BUILD_TESTS=OFF

echo "web deps: ready in $PREFIX"
