# Sourced after on_display.sh by the tests that play the game with the mouse (xdotool): the
# game in a window ($game_pid, $window), clicks, waiting on its saved files, and quitting with
# Escape. The caller sets the array skyfowl (the program and its common arguments) and kills
# $game_pid on exit.
game_pid=""
window=""

# start_game APPDATA: the game in a window that has the focus (without a window manager a first
# click would give it the focus, and a focus change lets go of every key and touch); its output
# in $tmp/out.
start_game() {
  "${skyfowl[@]}" --appdata "$1" >"$tmp/out" 2>&1 &
  game_pid=$!
  window="$(timeout 60 xdotool search --sync --onlyvisible --pid "$game_pid" 2>/dev/null | head -1)"
  [ -n "$window" ] || return 1
  xdotool windowfocus --sync "$window" 2>/dev/null
  sleep 0.5
}

# quit_game: Escape until the game has ended (from a level it goes to the title first, and two
# presses may fall into one frame); succeeds when it ended with exit status 0.
quit_game() {
  local i j
  for ((i = 0; i < 20; ++i)); do
    xdotool key Escape
    for ((j = 0; j < 10; ++j)); do kill -0 "$game_pid" 2>/dev/null || break 2; sleep 0.1; done
  done
  kill -0 "$game_pid" 2>/dev/null && kill "$game_pid"
  wait "$game_pid"
  local code=$?
  game_pid=""
  return $code
}

# click X Y: a press and release at window pixel (X, Y), each in a frame of its own.
click() {
  xdotool mousemove --window "$window" "$1" "$2" mousedown 1; sleep 0.3; xdotool mouseup 1; sleep 0.3
}

# drag X0 Y0 X1 Y1 X2 Y2: press at the first point, move through the second to the third, let go.
drag() {
  xdotool mousemove --window "$window" "$1" "$2" mousedown 1; sleep 0.5
  xdotool mousemove --window "$window" "$3" "$4"; sleep 0.5
  xdotool mousemove --window "$window" "$5" "$6"; sleep 0.5
  xdotool mouseup 1
}

# wait_for SECONDS FILE EXPRESSION: until the expression over the saved file is true, while the
# game runs.
wait_for() {
  local i
  for ((i = 0; i < $1 * 10; ++i)); do
    [ "$(saved "$2" "$3")" = true ] && return 0
    kill -0 "$game_pid" 2>/dev/null || return 1
    sleep 0.1
  done
  return 1
}
