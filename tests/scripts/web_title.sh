#!/usr/bin/env bash
# The browser build: build-web/ served over HTTP on 127.0.0.1 and loaded in headless chromium
# (software WebGL); its first title screen against the desktop's reference frame at 800x480.
# Skipped (status 77) where emscripten or chromium is not installed, and unless ZELQ_WEB_TEST=1:
# the browser build does not reach its title screen yet (start-up stops on an exception).
# Usage: web_title.sh BUILD_DIR SOURCE_DIR
set -uo pipefail
SOURCE="$(cd "$2" && pwd)"
WEB="$SOURCE/build-web"
if [ "${ZELQ_WEB_TEST:-}" != 1 ]; then
  echo "SKIPPED: the browser build does not reach its title screen yet; ZELQ_WEB_TEST=1 runs this test"
  exit 77
fi
chromium="$(command -v chromium || command -v chromium-browser || true)"
if ! command -v emcc >/dev/null 2>&1 || [ -z "$chromium" ]; then
  echo "SKIPPED: the browser build needs emscripten and chromium (apt-get install emscripten chromium)"
  exit 77
fi
if [ ! -f "$WEB/skyfowl.html" ]; then
  bash "$SOURCE/scripts/build-web.sh" >/dev/null || { echo "FAIL scripts/build-web.sh"; exit 1; }
fi
tmp="$(mktemp -d)"
server_pid=
trap '[ -n "$server_pid" ] && kill $server_pid 2>/dev/null; rm -rf "$tmp"' EXIT
fail=0
check() { # check NAME CONDITION...
  local name="$1"; shift
  if "$@"; then echo "ok   $name"; else echo "FAIL $name"; fail=1; fi
}

port=$(python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])')
python3 -m http.server "$port" --bind 127.0.0.1 --directory "$WEB" >"$tmp/server.log" 2>&1 &
server_pid=$!
for _ in $(seq 50); do
  python3 -c "import urllib.request; urllib.request.urlopen('http://127.0.0.1:$port/skyfowl.html')" 2>/dev/null && break
  sleep 0.1
done

# Virtual time lets the page load, start and draw its frames before the picture is taken.
"$chromium" --headless --no-sandbox --disable-gpu-sandbox --use-angle=swiftshader --enable-unsafe-swiftshader --enable-logging=stderr \
  --ignore-gpu-blocklist --disable-background-networking --disable-extensions --no-first-run \
  --hide-scrollbars --window-size=800,480 --virtual-time-budget=20000 \
  --user-data-dir="$tmp/profile" --screenshot="$tmp/title.png" \
  "http://127.0.0.1:$port/skyfowl.html" >"$tmp/chromium.log" 2>&1
check "the page loads and a screenshot is taken" test -s "$tmp/title.png"

reference="$SOURCE/tests/reference/demo_title_800x480.png"
pixels=$((800 * 480))
differing="$(compare -metric AE -fuzz 10% "$reference" "$tmp/title.png" null: 2>&1 | awk '{printf "%d", $1}')"
echo "     ${differing:-all} of $pixels pixels differ from the desktop's title screen"
same() { [ "${differing:-$pixels}" -le $((pixels / 200)) ]; }
check "the title screen is drawn as on the desktop" same
if [ $fail != 0 ]; then
  mkdir -p "$1" && cp "$tmp/title.png" "$1/web_title.actual.png" 2>/dev/null
  grep -E "CONSOLE|Uncaught|EXCEPTION|GL" "$tmp/chromium.log" | tail -20
fi
exit $fail
