#!/usr/bin/env bash
# skyfowl --watch on a copy of the demo: a script saved while the game runs starts the game
# again with it (a red square the new code draws shows in the window); a broken script shows the
# error screen and keeps the player's settings as they were; the fixed script recovers without a
# new program; a sheet's picture changed under the running level is read anew; each reload says
# what changed on one line.
# Usage: live_reload.sh BUILD_DIR SOURCE_DIR   (under scripts/test-services.sh)
source "$(dirname "$0")/../support/shell/on_display.sh" "$@"
source "$(dirname "$0")/../support/shell/game_window.sh"
trap '[ -n "$game_pid" ] && kill $game_pid 2>/dev/null; cleanup' EXIT

export LC_ALL=C LANGUAGE=
cp -r "$SOURCE/data" "$tmp/data"
logic="$tmp/data/scripts/gamelogic.lua"
cp "$logic" "$tmp/gamelogic.lua"
skyfowl=("$BUILD/skyfowl" --watch --window 400x240 --fixed-dt 0.02 --data "$tmp/data")

# pixel X Y: the window's colour at (X, Y) as "R,G,B" (0-255).
pixel() {
  import -window "$window" "$tmp/shot.png" 2>/dev/null &&
    convert "$tmp/shot.png" -format "%[fx:int(255*p{$1,$2}.r)],%[fx:int(255*p{$1,$2}.g)],%[fx:int(255*p{$1,$2}.b)]" info:
}
# until SECONDS COMMAND...: until the command succeeds, while the game runs.
until_true() {
  local i n=$(($1 * 10)); shift
  for ((i = 0; i < n; ++i)); do
    "$@" && return 0
    kill -0 "$game_pid" 2>/dev/null || return 1
    sleep 0.1
  done
  return 1
}
red_square() { [ "$(pixel 10 10)" = "255,0,0" ]; }
reloads() { grep -c '^skyfowl: reloaded ' "$tmp/out"; }

check "the window is shown" start_game "$tmp/appdata"
check "the title screen is drawn" until_true 30 test -f "$tmp/appdata/settings.lua" -o "$(reloads)" = 0
sleep 1
check "no red square yet" test "$(pixel 10 10)" != "255,0,0"

# --- A script saved: the new code runs in a fresh game. ---
cat >>"$logic" <<'LUA'
local frame = update
function update(...)
  frame(...)
  drawRect(1, 0, 0, 1, 0, 0, 30, 30, false)
end
LUA
check "script: the new code draws" until_true 10 red_square
check "script: one line says what was reloaded" test "$(reloads)" = 1
grep '^skyfowl: reloaded ' "$tmp/out" | sed 's/^/     /'
check "script: it names the script" grep -q '^skyfowl: reloaded (scripts/gamelogic.lua changed) in [0-9]* ms$' "$tmp/out"
check "script: the settings were saved on the way" test -f "$tmp/appdata/settings.lua"

# --- A broken script: the error screen, the settings untouched; the fixed one recovers. ---
echo 'this is not Lua (' >>"$logic"
check "broken: the error screen" until_true 10 grep -q 'start-up failed: .*scripts/gamelogic.lua:[0-9]' "$tmp/out"
check "broken: the reload says it failed" until_true 5 grep -q '^skyfowl: reloaded (scripts/gamelogic.lua changed), failed, in' "$tmp/out"
check "broken: no red square" until_true 5 test "$(pixel 10 10)" != "255,0,0"
check "broken: the program runs on" kill -0 "$game_pid"
# What the game that went saved; the one that did not start must leave it so.
cp "$tmp/appdata/settings.lua" "$tmp/settings.before"
head -n -1 "$logic" >"$tmp/fixed.lua" && cat "$tmp/fixed.lua" >"$logic"
check "fixed: the new code draws again" until_true 10 red_square
check "fixed: the half-started game saved nothing" cmp -s "$tmp/settings.before" "$tmp/appdata/settings.lua"

# --- A sprite sheet's picture saved the way editors save (a new file renamed over the old):
# read anew with the rest; a level file saved (the editor does so as it runs) is read when its
# level starts, and restarts nothing. ---
cp "$tmp/data/sprites/blocks.png" "$tmp/data/sprites/.blocks.png.new"
mv "$tmp/data/sprites/.blocks.png.new" "$tmp/data/sprites/blocks.png"
check "sheet: reloaded under its name" until_true 10 grep -q '^skyfowl: reloaded (sprites/blocks.png changed) in' "$tmp/out"
check "sheet: the game draws" until_true 10 red_square
count="$(reloads)"
echo "-- saved" >>"$tmp/data/levels/level1.lua"
sleep 1
check "level: no reload" test "$(reloads)" = "$count"

# --- F5 reads everything anew at any time. ---
xdotool key F5
check "F5: one more reload" until_true 10 grep -q '^skyfowl: reloaded (F5) in' "$tmp/out"
check "F5: the game draws" until_true 10 red_square

check "Escape leads out of the game normally" quit_game
check "no error but the broken script's" test "$(grep -v -e '^skyfowl: reloaded ' -e 'gamelogic.lua' "$tmp/out" | grep -c -i -e error -e exception)" = 0
[ $fail = 0 ] || sed 's/^/  | /' "$tmp/out"

exit $fail
