#!/usr/bin/env bash
# The demo game of data/ played with the mouse, as a person plays it: the first level as the
# program draws it and the title screen (screenshots against the reference pictures), then a
# real game: click the level on the title screen, drag back from the launcher and let go, and read the result from
# the saved settings; Escape leads back to the title and out. Then the editor: a level built
# with the mouse, saved and played.
# Usage: demo_play.sh BUILD_DIR SOURCE_DIR   (under scripts/test-services.sh)
source "$(dirname "$0")/../support/shell/on_display.sh" "$@"
source "$(dirname "$0")/../support/shell/game_window.sh"
trap '[ -n "$game_pid" ] && kill $game_pid 2>/dev/null; cleanup' EXIT

# Fixed frame times: the physics and the view do not depend on the machine's speed.
skyfowl=("$BUILD/skyfowl" --window 400x240 --fixed-dt 0.02 --data "$SOURCE/data")
reference="$SOURCE/tests/reference/demo_level1_400x240.png"

# --- The first level as drawn: the game resumes it (it was left in play) and comes to rest. ---
mkdir -p "$tmp/shot"
echo 'resumeLevel = "level1"' >"$tmp/shot/settings.lua"
LC_ALL=C LANGUAGE= "${skyfowl[@]}" --frames 150 --appdata "$tmp/shot" --screenshot "$tmp/level1.png" >"$tmp/out" 2>&1
check "level run: exit 0" test $? = 0
check "level run: no output" test ! -s "$tmp/out"
differing="$(compare -metric AE -fuzz 10% "$reference" "$tmp/level1.png" null: 2>&1 | awk '{printf "%d", $1}')"
echo "     $differing of 96000 pixels differ from the reference"
check "level run: the screenshot shows the level" test "${differing:-96000}" -le 500
[ "${differing:-96000}" -le 500 ] || cp "$tmp/level1.png" "$BUILD/demo_level1_400x240.actual.png"

# --- The title screen as drawn, in the language a desktop without one gets (English). ---
mkdir -p "$tmp/title"
LC_ALL=C LANGUAGE= "${skyfowl[@]}" --frames 60 --appdata "$tmp/title" --screenshot "$tmp/title.png" >"$tmp/out" 2>&1
check "title: exit 0, no output" test $? = 0 -a ! -s "$tmp/out"
differing="$(compare -metric AE -fuzz 10% "$SOURCE/tests/reference/demo_title_400x240.png" "$tmp/title.png" null: 2>&1 |
  awk '{printf "%d", $1}')"
echo "     $differing of 96000 pixels differ from the reference"
check "title: the screenshot shows the title screen" test "${differing:-96000}" -le 500
[ "${differing:-96000}" -le 500 ] || cp "$tmp/title.png" "$BUILD/demo_title_400x240.actual.png"

# --- The same from a bundle: the packed game, with no loose file beside it, draws the same. ---
"$BUILD/zelq-bundle" pack -o "$tmp/packed" "$SOURCE/data" >"$tmp/out" 2>&1
check "bundle: packed" test $? = 0
check "bundle: nothing but the bundle" test -z "$(ls "$tmp/packed" | grep -v -e '^bundle[0-9]*\.dat$' -e '^bundleIndex\.idx$')"
mkdir -p "$tmp/shot-packed"
echo 'resumeLevel = "level1"' >"$tmp/shot-packed/settings.lua"
"$BUILD/skyfowl" --window 400x240 --fixed-dt 0.02 --data "$tmp/packed" --frames 150 --appdata "$tmp/shot-packed" \
  --screenshot "$tmp/level1-packed.png" >"$tmp/out" 2>&1
check "bundle: exit 0, no output" test $? = 0 -a ! -s "$tmp/out"
check "bundle: the same frame" test "$(compare -metric AE "$tmp/level1.png" "$tmp/level1-packed.png" null: 2>&1)" = 0

# --- A game played with the mouse. ---
play="$tmp/play"
check "play: the window is shown" start_game "$play"

# Level 1's card on the title screen (400x240 shows the 800x480 layout at half size).
click 110 130
# The level counts as played once its towers stand still, ready for the first shot.
check "play: level 1 starts" wait_for 60 "$play/settings.lua" 't.lastLevel == "level1"'

# The launcher holds the shot at (60, 171); pull back 30 to the left and 12 down, let go.
drag 60 171 45 177 30 183
check "play: the shot comes to an end" wait_for 120 "$play/settings.lua" 't.lastRun.shots == 1'

# Escape: back to the title, and from the title out of the game.
check "play: Escape leads out of the game normally" quit_game
check "play: no output" test ! -s "$tmp/out"
settings="$play/settings.lua"
check "play: one shot fired" test "$(saved "$settings" 't.stats.shots')" = 1
check "play: blocks were hit" test "$(saved "$settings" 't.lastRun.blocksHit > 0 and t.stats.blocksHit > 0')" = true
check "play: blocks broke" test "$(saved "$settings" 't.lastRun.blocksBroken > 0')" = true
check "play: the score grew" test "$(saved "$settings" 't.lastRun.score > 0')" = true
check "play: left from the title, nothing to resume" test -z "$(saved "$settings" 't.resumeLevel')"
[ $fail = 0 ] || { sed 's/^/  | /' "$tmp/out"; cat "$settings" 2>/dev/null | sed 's/^/  | /'; }

# --- The editor: a level built with the mouse, saved and played. The editor saves into the data
# folder, so the game runs on a copy of it. ---
cp -r "$SOURCE/data" "$tmp/data"
rm -f "$tmp/data/levels/custom.lua"
edit="$tmp/edit"
skyfowl=("$BUILD/skyfowl" --window 400x240 --fixed-dt 0.02 --data "$tmp/data")
check "editor: the window is shown" start_game "$edit"
# Two pages on (the arrow at the right), the third card: the editor.
click 370 130; click 370 130; click 290 130
# The block button runs through the block definitions, sorted: the tenth is the small target.
for ((i = 0; i < 9; ++i)); do click 85 15; done
# The field shows world x from 2 at 12 pixels per unit: a target at x 24 and a light pane at x 20
# on the ground, and the pane turned.
click 264 198
click 85 15; click 85 15; click 85 15; click 85 15; click 85 15; click 85 15 # ... light_pane again
click 216 198
click 168 15
click 272 15 # SAVE
custom="$tmp/data/levels/custom.lua"
check "editor: the level is saved" test -f "$custom"
check "editor: the target is in it" test "$(saved "$custom" \
  '(function() for _, e in pairs(t.world) do if e.definition == "target_small" then return e.x == 24 end end end)()')" = true
check "editor: two blocks, one turned" test "$(saved "$custom" \
  '(function() local n, turned = 0, 0 for _, e in pairs(t.world) do n = n + 1 if e.angle > 0.2 then turned = turned + 1 end end return n == 2 and turned == 1 end)()')" = true
click 324 15 # PLAY
check "editor: the built level is played" wait_for 60 "$edit/settings.lua" 't.lastLevel == "custom"'
check "editor: Escape leads out of the game normally" quit_game
check "editor: no output" test ! -s "$tmp/out"
[ $fail = 0 ] || { sed 's/^/  | /' "$tmp/out"; cat "$custom" 2>/dev/null | sed 's/^/  | /'; }

exit $fail
