#!/usr/bin/env bash
# The game program run by a user: the settings survive a run under a locale that writes
# numbers with a decimal comma, a failing start-up script is reported once and the game runs
# on, a script error in a frame ends the program with one line and the settings saved, and a
# missing 2D shader ends start-up.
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

# A start-up script that fails: one report, and the game runs.
rm -rf "$tmp/appdata"
echo 'x = missing.field' >"$data/scripts/particles.lua"
"${skyfowl[@]}" >"$tmp/out" 2>"$tmp/err"
check "failing start-up script: exit 0" test $? = 0
check "failing start-up script: one line" test "$(lines '^EXCEPTION: ' "$tmp/out")" = 1
check "failing start-up script: its message" grep -q "missing" "$tmp/out"
check "failing start-up script: settings saved" grep -q '^playtime = 1$' "$tmp/appdata/settings.lua"
: >"$data/scripts/particles.lua"

# A script error in a frame: the program ends with one line; the settings are saved anyway.
echo 'crashInFrame = true' >>"$data/scripts/gamelogic.lua"
"${skyfowl[@]}" >"$tmp/out" 2>"$tmp/err"
check "error in a frame: exit 1" test $? = 1
check "error in a frame: one line" test "$(lines '^EXCEPTION: ' "$tmp/out")" = 1
check "error in a frame: the error" grep -q "attempt to index local 't'" "$tmp/out"
check "error in a frame: settings saved" grep -q '^playtime = 2$' "$tmp/appdata/settings.lua"

# The 2D shaders are made at start-up: without one the program does not start.
rm "$data/shaders/2d-sprite.fx"
"${skyfowl[@]}" >"$tmp/out" 2>"$tmp/err"
check "missing shader: exit 1" test $? = 1
check "missing shader: one line naming it" grep -q "start-up failed: .*2d-sprite" "$tmp/err"

# A shader that does not compile is the game's failure, not the surface's: one line with the
# compiler's log on it.
cp "$SOURCE/data/shaders/2d-sprite.fx" "$data/shaders/"
echo 'this is not GLSL' >>"$data/shaders/2d-sprite.fsh"
"${skyfowl[@]}" >"$tmp/out" 2>"$tmp/err"
check "broken shader: exit 1" test $? = 1
check "broken shader: one line" test "$(wc -l <"$tmp/err")" = 1
check "broken shader: start-up failed, not EGL" grep -q "^skyfowl: start-up failed: .*2d-sprite" "$tmp/err"
[ $fail = 0 ] || sed 's/^/  | /' "$tmp/err"

exit $fail
