#!/usr/bin/env bash
# The game program run by a user: the settings survive a run under a locale that writes
# numbers with a decimal comma, a failing start-up script ends the start with its file and line
# and the settings untouched, a script error in a frame ends the game with the error and the
# settings saved, a missing 2D shader is the host's, a broken one ends the start.
# Usage: gameapp_run.sh BUILD_DIR SOURCE_DIR   (under scripts/test-services.sh)
source "$(dirname "$0")/../support/shell/on_display.sh" "$@"
lines() { grep -c "$1" "$2"; }

data="$tmp/data"
game_data "$data"
cat >"$data/scripts/gamelogic.lua" <<'EOF'
function updateValues()
  settings.runs = (settings.runs or 0) + 1
  settings.half = tonumber("0.5")
  settings.third = 1/3
end
function createStartUpAssets() end
function removeBlocks() end
function gamePaused() end
function gameResumed() end
function update(dt) if crashInFrame then local t = nil; t.x = 1 end end
function calculatePlaytime() settings.playtime = (settings.playtime or 0) + 1 end
EOF
skyfowl=("$BUILD/skyfowl" --window 160x120 --frames 3 --fixed-dt 0.02 --data "$data" --appdata "$tmp/appdata")

# Numbers read and written the C way whatever the user's locale (Qt adopts it at start-up).
mkdir -p "$tmp/locales"
if localedef -i de_DE -f UTF-8 "$tmp/locales/de_DE.UTF-8" 2>/dev/null; then
  export LOCPATH="$tmp/locales"
  for run in 1 2; do
    LC_ALL=de_DE.UTF-8 "${skyfowl[@]}" >"$tmp/out" 2>&1
    check "comma locale: run $run ends normally" test $? = 0 -a ! -s "$tmp/out"
  done
  check "comma locale: settings read back" grep -q '^runs = 2$' "$tmp/appdata/settings.lua"
  check "comma locale: numbers written with a point" grep -q '^half = 0.5$' "$tmp/appdata/settings.lua"
  check "comma locale: thirds round trip" grep -q '^third = 0.33333334$' "$tmp/appdata/settings.lua"
  unset LOCPATH
else
  echo "skip comma locale: localedef has no de_DE"
fi

# A start-up script that fails: the game does not start; the error is told once, on standard
# error and in the window, and the player's settings are left as they were.
rm -rf "$tmp/appdata"
mkdir -p "$tmp/appdata" && echo 'playtime = 7' >"$tmp/appdata/settings.lua"
echo 'x = missing.field' >"$data/scripts/particles.lua"
"${skyfowl[@]}" >"$tmp/out" 2>"$tmp/err"
check "failing start-up script: exit 1" test $? = 1
check "failing start-up script: told once" test "$(lines 'start-up failed' "$tmp/err")" = 1
check "failing start-up script: file and line" \
  grep -q "^skyfowl: start-up failed: scripts/particles.lua:1: attempt to index global 'missing'" "$tmp/err"
check "failing start-up script: settings kept" grep -q '^playtime = 7$' "$tmp/appdata/settings.lua"
: >"$data/scripts/particles.lua"

# A script error in a frame: the game ends with the error once; the settings are saved anyway.
echo 'crashInFrame = true' >>"$data/scripts/gamelogic.lua"
"${skyfowl[@]}" >"$tmp/out" 2>"$tmp/err"
check "error in a frame: exit 1" test $? = 1
check "error in a frame: one report" test "$(lines '^EXCEPTION: ' "$tmp/err")" = 1
check "error in a frame: the error" grep -q "^EXCEPTION: scripts/gamelogic.lua:10: attempt to index local 't'" "$tmp/err"
check "error in a frame: the function" grep -q "^scripts/gamelogic.lua:10: in function 'update'" "$tmp/err"
check "error in a frame: settings saved" grep -q '^playtime = 8$' "$tmp/appdata/settings.lua"
check "error in a frame: nothing on standard output" test ! -s "$tmp/out"
sed -i '$d' "$data/scripts/gamelogic.lua"

# A game need not bring the 2D shaders: the host's own stand in for the missing one.
rm "$data/shaders/2d-sprite.fx"
"${skyfowl[@]}" >"$tmp/out" 2>"$tmp/err"
check "missing shader: the host's is used" test $? = 0 -a ! -s "$tmp/err"

# A shader of the game that does not compile is the game's failure, not the surface's: the
# start-up fails with the compiler's log.
cp "$SOURCE/data/shaders/2d-sprite.fx" "$data/shaders/"
echo 'this is not GLSL' >>"$data/shaders/2d-sprite.fsh"
"${skyfowl[@]}" >"$tmp/out" 2>"$tmp/err"
check "broken shader: exit 1" test $? = 1
check "broken shader: start-up failed, not EGL" grep -q "^skyfowl: start-up failed: .*2d-sprite" "$tmp/err"
[ $fail = 0 ] || sed 's/^/  | /' "$tmp/err"

exit $fail
