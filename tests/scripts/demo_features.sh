#!/usr/bin/env bash
# The demo game's features end to end, on the real program with the mouse (xdotool):
#   - a level won with one shot, heard on the PulseAudio null sink, its high score saved and its
#     stars on the title screen after a restart;
#   - the language button changing the texts, kept for the next start;
#   - the daily level downloaded from tools/level-server on 127.0.0.1;
#   - an NFC tag presented with zelq-nfc opening the bonus level, which can then be played.
# The game runs on a copy of data/ whose first level is one target on a ledge, in the line of a
# straight pull, so that the win does not depend on aiming.
# Usage: demo_features.sh BUILD_DIR SOURCE_DIR   (under scripts/test-services.sh)
source "$(dirname "$0")/../support/shell/on_display.sh" "$@"
source "$(dirname "$0")/../support/shell/game_window.sh"
rec_pid=""
server_pid=""
trap '[ -n "$game_pid" ] && kill $game_pid 2>/dev/null; [ -n "$rec_pid" ] && kill $rec_pid 2>/dev/null
  [ -n "$server_pid" ] && kill $server_pid 2>/dev/null; cleanup' EXIT

data="$tmp/data"
cp -r "$SOURCE/data" "$data"
cat >"$data/levels/level1.lua" <<'EOF'
theme = "meadow"
physicsToWorld = 20
counts = {shots = 3}
birdCameraData = {x = 6, y = -3.2}
castleCameraData = {x = 14, y = -4, width = 12}
world = {
  ledge = {name = "ledge", definition = "ledge", x = 10.5, y = -1, angle = 0},
  target = {name = "target", definition = "target_big", x = 10.5, y = -2.887, angle = 0},
}
EOF
export SKYFOWL_NFC_DIR="$tmp/nfc"
# The texts in English unless the game is told otherwise.
export LC_ALL=C LANGUAGE=

# The 800x480 layout at half size.
skyfowl=("$BUILD/skyfowl" --window 400x240 --fixed-dt 0.02 --data "$data")

# title_frame APPDATA PNG: the title screen as the game draws it after a second.
title_frame() {
  "${skyfowl[@]}" --frames 50 --appdata "$1" --screenshot "$2" >"$tmp/out" 2>&1 && test ! -s "$tmp/out"
}
# gold X Y: the pixel at X, Y of $tmp/title.png is a filled star's gold.
gold() {
  convert "$tmp/title.png" -format '%[fx:p{'"$1,$2"'}.r > 0.8 && p{'"$1,$2"'}.g > 0.6 && p{'"$1,$2"'}.b < 0.3]' info: |
    grep -qx 1
}

not() { ! "$@"; }

# --- A level won: level 1's card, a straight pull from the launcher, and the sound of it. ---
win="$tmp/win"
check "win: the game starts" start_game "$win"
click 110 130
check "win: level 1 starts" wait_for 60 "$win/settings.lua" 't.lastLevel == "level1"'
parec --latency-msec=20 -d zelq_null.monitor --format=s16le --rate=44100 --channels=2 --raw >"$tmp/play.raw" &
rec_pid=$!
# The view moves from the towers to the launcher, which then holds the shot at (117, 130) (23
# pixels to a world unit): a straight pull of 58 to the left.
sleep 2
drag 117 130 88 130 59 130
check "win: the level is won" wait_for 60 "$win/settings.lua" 't.stats.wins == 1'
sleep 1
kill $rec_pid; wait $rec_pid 2>/dev/null; rec_pid=""
check "win: Escape leads out of the game normally" quit_game
check "win: no output" test ! -s "$tmp/out"
check "win: one shot, the target knocked out" \
  test "$(saved "$win/settings.lua" 't.lastRun.shots == 1 and t.lastRun.targetsLeft == 0')" = true
score="$(saved "$win/highscores.lua" 't.level1')"
echo "     high score ${score:-none}"
check "win: the high score is saved" test "${score:-0}" -gt 0
stars="$(lua5.1 -e "dofile('$SOURCE/data/scripts/starLimits.lua') local n = 0
  for i = 1, 3 do if ${score:-0} >= levels.level1[i] then n = i end end print(n)")"
check "win: at least one star" test "$stars" -ge 1
peak="$(sox -t raw -r 44100 -e signed -b 16 -c 2 "$tmp/play.raw" -n stat 2>&1 | awk '/Maximum amplitude/{print $3}')"
echo "     recorded peak ${peak:-none}"
check "win: the launch, the hit and the win are heard" awk -v p="${peak:-0}" 'BEGIN{exit !(p > 0.05)}'

# After a restart the title screen shows level 1's stars: gold for each won, grey for the rest.
check "stars: the title screen is drawn" title_frame "$win" "$tmp/title.png"
for i in 1 2 3; do
  x=$((110 + (i - 2) * 14))
  if [ "$i" -le "$stars" ]; then
    check "stars: star $i of level 1 is gold" gold "$x" 155
  else
    check "stars: star $i of level 1 is grey" not gold "$x" 155
  fi
done

# --- The language button: the texts change, and the choice is kept for the next start. ---
lang="$tmp/lang"
check "language: the title in English" title_frame "$lang" "$tmp/english.png"
check "language: the game starts" start_game "$lang"
click 260 197
check "language: switched to Finnish" wait_for 10 "$lang/settings.lua" 't.language == "fi_FI"'
check "language: Escape leads out of the game normally" quit_game
check "language: the title in Finnish" title_frame "$lang" "$tmp/finnish.png"
# The logo is the same in every language; the texts below it are not.
same_top="$(compare -metric AE -extract 400x60+0+0 "$tmp/english.png" "$tmp/finnish.png" null: 2>&1)"
texts="$(compare -metric AE -extract 400x180+0+60 "$tmp/english.png" "$tmp/finnish.png" null: 2>&1)"
echo "     logo: $same_top pixels differ, texts: $texts"
check "language: the logo unchanged" test "${same_top:-1}" = 0
check "language: the texts changed" test "${texts:-0}" -gt 300

# --- The daily level from the level server on 127.0.0.1. ---
today="$(date -u +%F)"
mkdir -p "$tmp/server"
cp "$SOURCE/data/levels/level2.lua" "$tmp/server/$today.lua"
"$SOURCE/tools/level-server" --port 0 --quiet --tool "$BUILD/zelq-level" --today "$today" "$tmp/server" \
  >"$tmp/server.out" 2>"$tmp/server.err" &
server_pid=$!
port=""
for ((i = 0; i < 100; ++i)); do
  port="$(grep -o '127.0.0.1:[0-9]*' "$tmp/server.out" 2>/dev/null | cut -d: -f2)"
  [ -n "$port" ] && break
  sleep 0.1
done
check "daily: the level server runs" test -n "$port"
daily="$tmp/daily"
mkdir -p "$daily"
echo "levelURLbase = \"http://127.0.0.1:$port/daily?\"" >"$daily/settings.lua"
check "daily: the game starts" start_game "$daily"
# Two pages on (the arrow at the right); the daily level is the middle card of the third page.
click 370 130; click 370 130; click 200 130
check "daily: the downloaded level is played" wait_for 60 "$daily/settings.lua" 't.lastLevel == "daily"'
check "daily: Escape leads out of the game normally" quit_game
check "daily: no output" test ! -s "$tmp/out"
kill $server_pid; wait $server_pid 2>/dev/null; server_pid=""

# --- An NFC tag opens the bonus level (the first card of the third page). ---
nfc="$tmp/nfcgame"
check "nfc: the game starts" start_game "$nfc"
click 370 130; click 370 130; click 110 130 # locked: a message says how to open it
click 200 161                                # its OK
check "nfc: the bonus level is locked" test "$(saved "$nfc/settings.lua" 't.bonusUnlocked')" = ""
"$BUILD/zelq-nfc" --dir "$SKYFOWL_NFC_DIR" tag 04a2ff >"$tmp/nfc.out" 2>&1
check "nfc: the tag is presented" test $? = 0
check "nfc: the bonus level opens" wait_for 10 "$nfc/settings.lua" 't.bonusUnlocked == true'
click 200 161  # the message's OK
click 110 130
check "nfc: the bonus level is played" wait_for 60 "$nfc/settings.lua" 't.lastLevel == "bonus"'
check "nfc: Escape leads out of the game normally" quit_game
check "nfc: no output" test ! -s "$tmp/out"
[ $fail = 0 ] || { sed 's/^/  | /' "$tmp/out"; cat "$tmp/server.err" "$tmp/nfc.out" 2>/dev/null | sed 's/^/  | /'; }
exit $fail
