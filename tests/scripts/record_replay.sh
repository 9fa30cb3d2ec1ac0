#!/usr/bin/env bash
# Recorded input: the demo's first level played with the mouse (xdotool) under --record, then
# the recording replayed twice with fresh writable folders: the last frame and every saved file
# are the same, byte for byte, in the three runs. A recording that does not parse, or that was
# made with other scripts, is refused with the file and line.
# Usage: record_replay.sh BUILD_DIR SOURCE_DIR   (under scripts/test-services.sh)
source "$(dirname "$0")/../support/shell/on_display.sh" "$@"
source "$(dirname "$0")/../support/shell/game_window.sh"
trap '[ -n "$game_pid" ] && kill $game_pid 2>/dev/null; cleanup' EXIT

export LC_ALL=C LANGUAGE=
recording="$tmp/level1.rec"
skyfowl=("$BUILD/skyfowl" --window 400x240 --fixed-dt 0.02 --data "$SOURCE/data" --record "$recording"
  --screenshot "$tmp/played.png")

# --- Played and recorded: level 1 from its card, one shot, Escape to the title and out. ---
check "record: the window is shown" start_game "$tmp/played"
click 110 130
check "record: level 1 starts" wait_for 60 "$tmp/played/settings.lua" 't.lastLevel == "level1"'
sleep 2
drag 99 147 74 157 49 167
check "record: the shot comes to an end" wait_for 120 "$tmp/played/settings.lua" 't.lastRun.shots == 1'
check "record: Escape leads out of the game normally" quit_game
check "record: no output" test ! -s "$tmp/out"
check "record: the header" test "$(head -1 "$recording")" = "skyfowl-recording 1"
check "record: presses, moves, releases and keys" \
  test "$(awk '{ print $2 }' "$recording" | sort -u | grep -c -x -e press -e move -e release -e key -e focus)" = 5
frames="$(grep -c ' dt ' "$recording")"
echo "     $frames frames, $(wc -l <"$recording") lines"

# --- Replayed twice: the same frames and files, with no window input at all. ---
for run in 1 2; do
  "$BUILD/skyfowl" --data "$SOURCE/data" --appdata "$tmp/replay$run" --replay "$recording" \
    --screenshot "$tmp/replay$run.png" >"$tmp/out" 2>&1
  check "replay $run: exit 0, no output" test $? = 0 -a ! -s "$tmp/out"
  check "replay $run: the same last frame as played" cmp -s "$tmp/played.png" "$tmp/replay$run.png"
  check "replay $run: the same saved files as played" diff -r "$tmp/played" "$tmp/replay$run"
done
check "replay: the shot was fired" test "$(saved "$tmp/replay1/settings.lua" 't.stats.shots')" = 1

# --- Recordings that cannot be replayed: exit 2 naming the file and line; nothing is written. ---
bad="$tmp/bad.rec"
refused() { # refused LINE: the replay of $bad ends with 2 and names $bad:LINE
  "$BUILD/skyfowl" --data "$1" --appdata "$tmp/refused" --replay "$bad" >"$tmp/out" 2>&1
  local code=$?
  [ $code = 2 ] && grep -q "^skyfowl: $bad:$2: " "$tmp/out" || { echo "     exit $code: $(cat "$tmp/out")"; return 1; }
}
line="$(grep -n -m1 ' dt ' "$recording" | cut -d: -f1)"
sed "${line}s/ dt / dt x/" "$recording" >"$bad"
check "corrupted: a frame time that is no number" refused "$SOURCE/data" "$line"
{ head -3 "$recording"; echo "0 jump 1"; } >"$bad"
check "corrupted: an unknown event" refused "$SOURCE/data" 4
{ head -3 "$recording"; echo "1 dt 0.02"; } >"$bad"
check "corrupted: a frame out of order" refused "$SOURCE/data" 4
head -c 300 /dev/urandom >"$bad"
check "corrupted: not a recording" refused "$SOURCE/data" 1
cp -r "$SOURCE/data" "$tmp/data"
echo "-- changed" >>"$tmp/data/scripts/gamelogic.lua"
cp "$recording" "$bad"
rm -rf "$tmp/refused"
check "other scripts: refused" refused "$tmp/data" 2
check "other scripts: no settings written" test ! -e "$tmp/refused/settings.lua"

exit $fail
