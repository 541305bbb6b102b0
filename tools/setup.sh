#!/usr/bin/env bash
# Installs the Debian packages the game needs to build, run and test (only those missing), and builds it.
#   tools/setup.sh [CMAKE-ARGS]  everything: the game, the tools, the tests and the benchmarks (./test.sh
#                                passes -DHAULERBAY_WERROR=ON); arguments go to CMake's configure step
#   tools/setup.sh --game        the game and what it needs (./run.sh); does nothing when nothing changed
# HAULERBAY_WEB=site also builds the browser version (tools/web.sh); HAULERBAY_WEB=test adds what its
# browser test needs (Chromium, and playwright-core and pngjs from npm into tests/web/node_modules).
set -euo pipefail
cd "$(dirname "$0")/.."

PACKAGES=(
  build-essential cmake pkg-config
  libbox2d-dev libsdl2-dev libsdl2-image-dev libsdl2-ttf-dev libsdl2-mixer-dev
  libcurl4-openssl-dev libpugixml-dev nlohmann-json3-dev libtweeny-dev libpng-dev libcpp-httplib-dev
  libgtest-dev libgmock-dev libbenchmark-dev librsvg2-bin
  xvfb xauth python3
  xdotool libx11-dev
  clang-14 libfuzzer-14-dev
)

WEB=${HAULERBAY_WEB:-}
case "$WEB" in
  "" | site | test) ;;
  *) echo "setup: HAULERBAY_WEB must be site or test, not \"$WEB\"" >&2; exit 2 ;;
esac
# The browser version: emscripten compiles it, dpkg-dev unpacks Debian's sources of its libraries.
if [ -n "$WEB" ]; then PACKAGES+=(emscripten dpkg-dev); fi
if [ "$WEB" = test ]; then
  PACKAGES+=(chromium)
  command -v npm >/dev/null || PACKAGES+=(nodejs npm)
fi

BUILD_DIR=${BUILD_DIR:-build}
GAME_ONLY=0
if [ "${1:-}" = "--game" ]; then
  GAME_ONLY=1
  shift
fi
STAMP="$BUILD_DIR/.game-built"

# The game is up to date when no source, asset, build file or this script is newer than its last build.
if [ "$GAME_ONLY" = 1 ] && [ -z "$WEB" ] && [ -x "$BUILD_DIR/haulerbay" ] && [ -f "$STAMP" ] &&
   [ -z "$(find src assets cmake tools CMakeLists.txt -newer "$STAMP" -print -quit 2>/dev/null)" ]; then
  exit 0
fi

missing=()
for p in "${PACKAGES[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
  echo "Installing: ${missing[*]}" >&2
  SUDO=""
  if [ "$(id -u)" -ne 0 ]; then SUDO="sudo"; fi
  $SUDO env DEBIAN_FRONTEND=noninteractive apt-get update -qq
  $SUDO env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq "${missing[@]}"
fi

if [ "$GAME_ONLY" = 1 ]; then
  # Build lines go to stderr, so what the game prints is all that reaches stdout.
  if [ ! -f "$BUILD_DIR/CMakeCache.txt" ]; then
    cmake -S . -B "$BUILD_DIR" -DCMAKE_BUILD_TYPE=Release "$@" >/dev/null
  fi
  started=$(date +%s.%N)
  cmake --build "$BUILD_DIR" -j"$(nproc)" --target haulerbay haulerbay-promo-server >&2
  # Stamped with the time the build started: a file saved during the build counts as changed next time.
  touch -d "@$started" "$STAMP"
else
  cmake -S . -B "$BUILD_DIR" -DCMAKE_BUILD_TYPE=Release "$@" >/dev/null
  cmake --build "$BUILD_DIR" -j"$(nproc)"
fi

if [ -n "$WEB" ]; then
  BUILD_DIR="$BUILD_DIR" tools/web.sh "$@" >&2
fi
if [ "$WEB" = test ] && [ ! -d tests/web/node_modules/playwright-core ]; then
  (cd tests/web && npm ci --no-audit --no-fund --loglevel=error) >&2
fi
