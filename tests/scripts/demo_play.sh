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

# matches NAME SIZE PNG: the frame PNG against tests/reference/demo_NAME_SIZE.png: at most one
# pixel in 200 differs by more than 10% (kept as $BUILD/demo_NAME_SIZE.actual.png when not).
matches() {
  local reference="$SOURCE/tests/reference/demo_$1_$2.png" pixels=$((${2%x*} * ${2#*x}))
  local differing
  differing="$(compare -metric AE -fuzz 10% "$reference" "$3" null: 2>&1 | awk '{printf "%d", $1}')"
  echo "     $1 $2: ${differing:-all} of $pixels pixels differ from the reference"
  [ "${differing:-$pixels}" -le $((pixels / 200)) ] && return 0
  cp "$3" "$BUILD/demo_$1_$2.actual.png"
  return 1
}

# --- The first level as drawn (the game resumes it: it was left in play, and it comes to rest),
# and the title screen in the language a desktop without one gets (English), at the sizes of a
# small window, the 800x480 the screens are laid out for, the phone's 854x480 and 1280x720. ---
for size in 400x240 800x480 854x480 1280x720; do
  mkdir -p "$tmp/shot-$size" "$tmp/title-$size"
  echo 'resumeLevel = "level1"' >"$tmp/shot-$size/settings.lua"
  LC_ALL=C LANGUAGE= "$BUILD/skyfowl" --window $size --fixed-dt 0.02 --data "$SOURCE/data" --frames 150 \
    --appdata "$tmp/shot-$size" --screenshot "$tmp/level1-$size.png" >"$tmp/out" 2>&1
  check "level $size: exit 0, no output" test $? = 0 -a ! -s "$tmp/out"
  check "level $size: the screenshot shows the level" matches level1 $size "$tmp/level1-$size.png"
  LC_ALL=C LANGUAGE= "$BUILD/skyfowl" --window $size --fixed-dt 0.02 --data "$SOURCE/data" --frames 60 \
    --appdata "$tmp/title-$size" --screenshot "$tmp/title-$size.png" >"$tmp/out" 2>&1
  check "title $size: exit 0, no output" test $? = 0 -a ! -s "$tmp/out"
  check "title $size: the screenshot shows the title screen" matches title $size "$tmp/title-$size.png"
done
cp "$tmp/level1-400x240.png" "$tmp/level1.png"

# --- The title screen in German, the language with the longest words: every text in its card or
# button, none drawn smaller. ---
mkdir -p "$tmp/title-de"
echo 'language = "de_DE"' >"$tmp/title-de/settings.lua"
LC_ALL=C LANGUAGE= "$BUILD/skyfowl" --window 800x480 --fixed-dt 0.02 --data "$SOURCE/data" --frames 60 \
  --appdata "$tmp/title-de" --screenshot "$tmp/title-de.png" >"$tmp/out" 2>&1
check "german title: exit 0, no output" test $? = 0 -a ! -s "$tmp/out"
check "german title: the screenshot shows the title screen in German" matches title_de 800x480 "$tmp/title-de.png"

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

# The view moves from the towers to the launcher, which then holds the shot at (99, 147) (20
# pixels to a world unit); pull back 50 to the left and 20 down, let go.
sleep 2
drag 99 147 74 157 49 167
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

# --- The trail of a shot: its dots follow the flight without a gap, even when every frame is as
# long as a frame may be (0.1 s, three physics steps). After the shot the view is back at the
# launcher: along the flight from there, no stretch of 20 columns of the window (one world
# unit) is without a white dot. ---
trail="$tmp/trail"
mkdir -p "$trail"
echo 'resumeLevel = "level1"' >"$trail/settings.lua"
skyfowl=("$BUILD/skyfowl" --window 400x240 --fixed-dt 0.1 --data "$SOURCE/data")
check "trail: the window is shown" start_game "$trail"
check "trail: level 1 starts" wait_for 60 "$trail/settings.lua" 't.lastLevel == "level1"'
sleep 2
drag 99 147 74 152 49 157
check "trail: the shot comes to an end" wait_for 60 "$trail/settings.lua" 't.lastRun.shots == 1'
sleep 2
import -window "$window" "$tmp/trail.png"
# The longest run of columns from the launcher to the first tower (rows below the head-up
# display) without a white pixel.
gap="$(convert "$tmp/trail.png" -crop 230x170+110+30 -fx 'r > 0.92 && g > 0.92 && b > 0.92' -scale 230x1! \
  -threshold 0 txt:- | awk -F'[(,)]' 'NR > 1 { if ($3 == 0) { run++; if (run > max) max = run } else run = 0 }
  END { print max + 0 }')"
echo "     longest stretch without a dot: ${gap:-none} columns"
check "trail: no gap along the flight" test "${gap:-999}" -le 20
check "trail: Escape leads out of the game normally" quit_game
[ $fail = 0 ] || cp "$tmp/trail.png" "$BUILD/demo_trail.actual.png"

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
click 157 15 # ROTATE
click 289 15 # SAVE
custom="$tmp/data/levels/custom.lua"
check "editor: the level is saved" test -f "$custom"
check "editor: the target is in it" test "$(saved "$custom" \
  '(function() for _, e in pairs(t.world) do if e.definition == "target_small" then return e.x == 24 end end end)()')" = true
check "editor: two blocks, one turned" test "$(saved "$custom" \
  '(function() local n, turned = 0, 0 for _, e in pairs(t.world) do n = n + 1 if e.angle > 0.2 then turned = turned + 1 end end return n == 2 and turned == 1 end)()')" = true
click 355 15 # PLAY
check "editor: the built level is played" wait_for 60 "$edit/settings.lua" 't.lastLevel == "custom"'
check "editor: Escape leads out of the game normally" quit_game
check "editor: no output" test ! -s "$tmp/out"
[ $fail = 0 ] || { sed 's/^/  | /' "$tmp/out"; cat "$custom" 2>/dev/null | sed 's/^/  | /'; }

exit $fail
