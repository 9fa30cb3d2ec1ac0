#!/usr/bin/env bash
# The game program ended by SIGTERM (a desktop logging out, kill) or SIGINT (Ctrl+C): it shuts
# down as after any quit, with exit 0, "calculatePlaytime" called and settings.lua saved; also
# when the signal comes while the program is still starting. A SIGINT ignored from the start
# (a shell's background job) stays ignored.
# Usage: gameapp_signals.sh BUILD_DIR SOURCE_DIR   (under scripts/test-services.sh)
source "$(dirname "$0")/../support/shell/on_display.sh" "$@"

data="$tmp/data"
game_data "$data"
cat >"$data/scripts/gamelogic.lua" <<EOF_LUA
function updateValues() settings.runs = (settings.runs or 0) + 1 end
function createStartUpAssets() end
function removeBlocks() end
function gamePaused() end
function gameResumed() end
local told = false
function update(dt)
  if not told then told = true; local f = io.open("$tmp/running", "w"); f:write("yes"); f:close() end
end
function calculatePlaytime() settings.playtime = (settings.playtime or 0) + 1 end
EOF_LUA
# The shell starts background jobs with SIGINT ignored; the game is started as from a terminal.
skyfowl=(env --default-signal=INT "$BUILD/skyfowl" --window 160x120 --data "$data" --appdata "$tmp/appdata")

# run_and_signal SIGNAL FILE [FIRST]: starts the game, waits until FILE exists (at most 20 s),
# sends FIRST (if given; the game must go on) and SIGNAL; the exit code is left in $code (124
# when the game did not end within 20 s, 125 when it ended on FIRST).
run_and_signal() {
  rm -f "$2"
  "${skyfowl[@]}" >"$tmp/out" 2>"$tmp/err" &
  local pid=$! waited=0
  while [ ! -e "$2" ] && [ $waited -lt 200 ] && kill -0 $pid 2>/dev/null; do sleep 0.1; waited=$((waited + 1)); done
  if [ -n "${3:-}" ]; then
    kill -s "$3" $pid
    sleep 0.5
    kill -0 $pid 2>/dev/null || { wait $pid; code=125; return; }
  fi
  kill -s "$1" $pid
  waited=0
  while kill -0 $pid 2>/dev/null && [ $waited -lt 200 ]; do sleep 0.1; waited=$((waited + 1)); done
  if kill -0 $pid 2>/dev/null; then kill -KILL $pid; wait $pid; code=124; else wait $pid; code=$?; fi
}

run_and_signal TERM "$tmp/running"
check "SIGTERM: the game ran" test -e "$tmp/running"
check "SIGTERM: exit 0" test "$code" = 0
check "SIGTERM: nothing printed" test ! -s "$tmp/out" -a ! -s "$tmp/err"
check "SIGTERM: playtime counted and saved" grep -q '^playtime = 1$' "$tmp/appdata/settings.lua"

run_and_signal INT "$tmp/running"
check "SIGINT: exit 0" test "$code" = 0
check "SIGINT: playtime counted and saved" grep -q '^playtime = 2$' "$tmp/appdata/settings.lua"

# SIGINT ignored from the start (a background job of a shell) stays ignored.
skyfowl=("${skyfowl[@]:2}")
run_and_signal TERM "$tmp/running" INT
check "SIGINT ignored from the start: the game goes on, SIGTERM ends it" test "$code" = 0
check "SIGINT ignored from the start: playtime counted once" grep -q '^playtime = 3$' "$tmp/appdata/settings.lua"

# A signal while the scripts start: the start-up finishes, then the normal shutdown.
cat >>"$data/scripts/gamelogic.lua" <<EOF_LUA
io.open("$tmp/starting", "w"):close()
local start = os.clock()
while os.clock() - start < 1 do end
EOF_LUA
run_and_signal TERM "$tmp/starting"
check "SIGTERM while starting: exit 0" test "$code" = 0
check "SIGTERM while starting: settings saved" grep -q '^playtime = 4$' "$tmp/appdata/settings.lua"
[ $fail = 0 ] || sed 's/^/  | /' "$tmp/out" "$tmp/err"

exit $fail
