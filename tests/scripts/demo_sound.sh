#!/usr/bin/env bash
# The demo game's sound on the private PulseAudio daemon: the running game has the context
# "zelq_audio" with its stream "Sound", the title music comes out of the null sink, and with
# the sound switched off in the saved settings the game opens no stream.
# Usage: demo_sound.sh BUILD_DIR SOURCE_DIR   (under scripts/test-services.sh)
source "$(dirname "$0")/../support/shell/on_display.sh" "$@"
game_pid=""
rec_pid=""
trap '[ -n "$game_pid" ] && kill $game_pid 2>/dev/null; [ -n "$rec_pid" ] && kill $rec_pid 2>/dev/null; cleanup' EXIT

skyfowl=("$BUILD/skyfowl" --window 400x240 --data "$SOURCE/data")
stream() { pactl list sink-inputs 2>/dev/null | grep -c 'media.name = "Sound"'; }
wait_stream() { # wait_stream COUNT: until that many game streams exist (10 s at most)
  local i
  for ((i = 0; i < 100; ++i)); do [ "$(stream)" = "$1" ] && return 0; sleep 0.1; done
  return 1
}

# --- sound on: the stream opens and the music plays ---
mkdir -p "$tmp/on"
"${skyfowl[@]}" --appdata "$tmp/on" >"$tmp/out" 2>&1 &
game_pid=$!
check "sound on: the stream opens" wait_stream 1
check "sound on: the context is named" bash -c 'pactl list clients | grep -q "application.name = \"zelq_audio\""'
parec --latency-msec=20 -d zelq_null.monitor --format=s16le --rate=44100 --channels=2 --raw >"$tmp/rec.raw" &
rec_pid=$!
sleep 2
kill $rec_pid; wait $rec_pid 2>/dev/null; rec_pid=""
peak="$(sox -t raw -r 44100 -e signed -b 16 -c 2 "$tmp/rec.raw" -n stat 2>&1 | awk '/Maximum amplitude/{print $3}')"
echo "     recorded peak ${peak:-none}"
check "sound on: the music is heard" awk -v p="${peak:-0}" 'BEGIN{exit !(p > 0.02)}'
kill $game_pid; wait $game_pid 2>/dev/null; game_pid=""
check "sound on: the stream closes with the game" wait_stream 0

# --- sound off in the saved settings: no stream ---
mkdir -p "$tmp/off"
echo 'audioEnabled = false' >"$tmp/off/settings.lua"
"${skyfowl[@]}" --appdata "$tmp/off" >"$tmp/out" 2>&1 &
game_pid=$!
sleep 3
check "sound off: the game runs" kill -0 $game_pid
check "sound off: no stream" test "$(stream)" = 0
kill $game_pid; wait $game_pid 2>/dev/null; game_pid=""
exit $fail
