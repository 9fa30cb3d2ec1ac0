# Sourced by the shell tests of tests/scripts that run the program in a window, with the test's
# arguments BUILD_DIR SOURCE_DIR: sets $BUILD and $SOURCE, a temporary folder $tmp, a private X
# server exported as DISPLAY and a private session bus (all gone when the test ends), and check().
set -uo pipefail
BUILD="$(cd "$1" && pwd)"
SOURCE="$(cd "$2" && pwd)"
[ "${ZELQ_TEST_SERVICES:-}" = 1 ] || { echo "run under scripts/test-services.sh"; exit 1; }
tmp="$(mktemp -d)"
source "$SOURCE/tests/support/shell/private_display.sh"
cleanup() { kill $xvfb_pid $bus_pid 2>/dev/null; rm -rf "$tmp"; }
trap cleanup EXIT
private_display 24 || { echo "Xvfb did not start"; exit 1; }
export DISPLAY="$xvfb_display"
private_bus || { echo "dbus-daemon did not start"; exit 1; }
fail=0
check() { # check NAME CONDITION...
  local name="$1"; shift
  if "$@"; then echo "ok   $name"; else echo "FAIL $name"; fail=1; fi
}

# game_data DIR: a game data directory with the game's shaders and empty start-up scripts but
# for gamelogic.lua, which the test writes (loadlist.lua opens the standard library to it).
game_data() {
  mkdir -p "$1/scripts"
  cp -r "$SOURCE/data/shaders" "$1/"
  : >"$1/scripts/starLimits.lua"
  : >"$1/scripts/particles.lua"
  echo '_G.setmetatable(this, {__index = _G})' >"$1/scripts/loadlist.lua"
}

# saved FILE EXPRESSION: prints the Lua expression over the table t that the saved file FILE
# builds (nothing when the file cannot be read yet or the value is nil).
saved() {
  lua5.1 - "$1" "$2" <<'LUA'
local file, expression = ...
local t = {}
local chunk = loadfile(file)
if not chunk then return end
setfenv(chunk, t)
if not pcall(chunk) then return end
local ok, value = pcall(loadstring("local t = ... return " .. expression), t)
if ok and value ~= nil then print(tostring(value)) end
LUA
}

# screenshot_frames DATA_DIR [OUTPUT]: runs the game on DATA_DIR for three frames in a 320x240
# window into $tmp/out.png (its output in $tmp/out) and checks that it ends normally, saying
# nothing but OUTPUT (the warnings it must give, one per line).
screenshot_frames() {
  "$BUILD/skyfowl" --window 320x240 --frames 3 --fixed-dt 0.02 --data "$1" --appdata "$tmp/appdata" \
    --screenshot "$tmp/out.png" >"$tmp/out" 2>&1
  check "runs and ends normally" test $? = 0
  if [ -n "${2:-}" ]; then
    check "says only: $2" test "$(cat "$tmp/out")" = "$2"
  else
    check "no output" test ! -s "$tmp/out"
  fi
}
# pixel X Y: the colour (RRGGBB) of the screenshot at X, Y.
pixel() { convert "$tmp/out.png" -format "%[hex:p{$1,$2}]" info: 2>/dev/null; }
# expect NAME X Y COLOUR: checks a pixel of the screenshot.
expect() {
  local got; got="$(pixel "$2" "$3")"
  check "$1 ($2,$3 is $got)" test "$got" = "$4"
}
