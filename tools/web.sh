#!/usr/bin/env bash
# Builds the browser version into build-web/site/ (index.html, index.js, index.wasm and the packed
# art in index.data): the libraries once from Debian's sources (tools/web_deps.sh), the art library
# through the native build, then the game with emscripten. Needs the packages of tools/setup.sh.
set -euo pipefail
cd "$(dirname "$0")/.."
export NODE_PATH=/usr/share/nodejs
JOBS=${WEB_JOBS:-2}
NATIVE=${BUILD_DIR:-build}

tools/web_deps.sh
# The art library (drawings as PNG, level graphics) is made by the native build's tools.
if [ ! -f "$NATIVE/CMakeCache.txt" ]; then
  cmake -S . -B "$NATIVE" -DCMAKE_BUILD_TYPE=Release >/dev/null
fi
nice -n 15 cmake --build "$NATIVE" -j"$JOBS" --target art levels >/dev/null
ASSETS=$(cd "$NATIVE" && pwd)/assets
emcmake cmake -S . -B build-web/game -DCMAKE_BUILD_TYPE=Release "$@" \
  -DHAULERBAY_WEB_ASSETS="$ASSETS" -DHAULERBAY_WEB_SITE="$PWD/build-web/site" >/dev/null
nice -n 15 cmake --build build-web/game -j"$JOBS"
echo "web: the page is in build-web/site/ (./run.sh --web serves it)"
