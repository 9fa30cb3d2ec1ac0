#!/usr/bin/env bash
# The browser build: scripts/build-web.sh [DATA_DIR] -> build-web/skyfowl.html, .js, .wasm and the
# game's data (default: the demo in data/). Uses Debian's emscripten and its prebuilt system
# libraries; nothing is fetched while building.
set -euo pipefail
ROOT="$(cd "$(dirname "$0")/.." && pwd)"
BUILD="$ROOT/build-web"
DATA="$(cd "${1:-$ROOT/data}" && pwd)"

if ! command -v emcmake >/dev/null 2>&1; then
  if [ "$(id -u)" -ne 0 ]; then echo "build-web: emscripten is not installed (apt-get install emscripten)" >&2; exit 1; fi
  echo "build-web: installing emscripten"
  DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends emscripten >/dev/null
fi
# Lua's and Box2D's sources come from the same set-up cache as the desktop build's.
[ -f "$ROOT/third_party/cache/src/lua5.1_5.1.5.orig.tar.gz" ] || bash "$ROOT/scripts/setup.sh"

# No ports: a library the toolchain would download is an error, not a fetch.
export EMCC_SKIP_SANITY_CHECK=1
# emscripten's JavaScript tools require Debian's node modules (acorn, ...).
export NODE_PATH="/usr/share/nodejs${NODE_PATH:+:$NODE_PATH}"
emcmake cmake -S "$ROOT" -B "$BUILD" -DCMAKE_BUILD_TYPE=Release -DZELQ_WEB_DATA="$DATA" >/dev/null
cmake --build "$BUILD" -j1
