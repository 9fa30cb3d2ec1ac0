#!/usr/bin/env bash
# The program as a desktop user runs it: a window of N frames with a screenshot, and the ways
# start-up can fail (bad options, no display, no EGL), each with one line and its exit code.
# Usage: shell_run.sh BUILD_DIR SOURCE_DIR   (under scripts/test-services.sh)
set -uo pipefail
BUILD="$(cd "$1" && pwd)"
[ "${ZELQ_TEST_SERVICES:-}" = 1 ] || { echo "run under scripts/test-services.sh"; exit 1; }
tmp="$(mktemp -d)"
. "$2/tests/support/shell/private_display.sh"
displays=()
trap 'for p in "${displays[@]}"; do kill $p 2>/dev/null; done; kill $bus_pid 2>/dev/null; rm -rf "$tmp"' EXIT
private_display 24 || { echo "Xvfb did not start"; exit 1; }
export DISPLAY="$xvfb_display"; displays+=($xvfb_pid)
private_bus || { echo "dbus-daemon did not start"; exit 1; }
fail=0
check() { # check NAME CONDITION...
  local name="$1"; shift
  if "$@"; then echo "ok   $name"; else echo "FAIL $name"; fail=1; fi
}
run() { # run EXPECTED_CODE ARGS... ; output in $tmp/out, $tmp/err
  local want="$1"; shift
  "$@" >"$tmp/out" 2>"$tmp/err"
  local code=$?
  [ "$code" = "$want" ] || { echo "  exit $code, want $want: $*"; sed 's/^/  | /' "$tmp/out" "$tmp/err"; return 1; }
}
one_line() { [ "$(wc -l <"$tmp/err")" = 1 ] && grep -q "$1" "$tmp/err" || { sed 's/^/  | /' "$tmp/err"; return 1; }; }

cd "$tmp"
skyfowl="$BUILD/skyfowl"
appdata=(--appdata "$tmp/appdata")

# The frames run and the last one is written as a PNG (what the game draws is the game's; the
# exact clear colour is checked with a test application in it_shell).
check "frames and screenshot" run 0 "$skyfowl" --window 320x240 --frames 10 --fixed-dt 0.016 --screenshot out.png "${appdata[@]}"
check "screenshot is a 320x240 PNG" test "$(identify -format '%m %wx%h' out.png 2>/dev/null)" = "PNG 320x240"
check "nothing on standard error" test ! -s "$tmp/err"
check "writable directory created" test -d "$tmp/appdata"

# Command line.
check "--help" run 0 "$skyfowl" --help
check "--help text" grep -q -- "--screenshot FILE" "$tmp/out"
check "--help names the script API reference" grep -q "docs/api.md" "$tmp/out"
for tool in "$BUILD"/zelq-*; do
  [ -x "$tool" ] || continue
  "$tool" --help >"$tmp/out" 2>&1
  check "$(basename "$tool") --help names the script API reference" grep -q "docs/api.md" "$tmp/out"
done
check "unknown option: exit 2" run 2 "$skyfowl" --fullscreen
check "unknown option: one line" one_line "unknown option '--fullscreen'"
check "bad --window: exit 2" run 2 "$skyfowl" --window big
check "bad --window: one line" one_line "\-\-window needs"
check "missing --data: exit 2" run 2 "$skyfowl" --data "$tmp/none"
check "missing --data: one line" one_line "is not a directory"

# What is missing, said in one line, without a crash.
check "no DISPLAY: exit 1" run 1 env -u DISPLAY "$skyfowl" "${appdata[@]}"
check "no DISPLAY: one line" one_line "DISPLAY is not set"
check "unreachable display: exit 1" run 1 env DISPLAY=:64999 "$skyfowl" "${appdata[@]}"
check "unreachable display: one line" one_line "cannot open the X display ':64999'"
# Without an EGL vendor library the display cannot be initialised.
check "no EGL: exit 1" run 1 env __EGL_VENDOR_LIBRARY_FILENAMES=/nonexistent.json "$skyfowl" --window 64x64 "${appdata[@]}"
check "no EGL: one line naming EGL" one_line "no usable OpenGL ES 2.0 surface through EGL: egl"

# An 8-bit X screen offers no configuration EGL can draw an OpenGL ES 2.0 window with.
if private_display 8; then
  displays+=($xvfb_pid)
  check "8-bit screen: exit 1" run 1 env DISPLAY="$xvfb_display" "$skyfowl" --window 64x64 "${appdata[@]}"
  check "8-bit screen: our line" grep -q "^skyfowl: no usable OpenGL ES 2.0 surface through EGL: egl" "$tmp/err"
else
  echo "FAIL 8-bit screen: Xvfb did not start"; fail=1
fi

exit $fail
