# Sourced by the shell tests of tests/scripts.
# A private X server (keyboard focus belongs to a whole display, and the program pauses when it
# loses focus: tests side by side on one display would take it from each other). Its number is
# a random high one given explicitly: a server searching for a free number disturbs low ones.
# private_display DEPTH: starts Xvfb; sets $xvfb_pid and $xvfb_display (":N").
xvfb_pid=""; xvfb_display=""
private_display() {
  local dfd number ready attempt
  for attempt in 1 2 3 4 5; do
    number=$((1000 + RANDOM % 30000))
    exec {dfd}<> <(:)
    Xvfb ":$number" -displayfd "$dfd" -screen 0 1024x768x"$1" -nolisten tcp -noreset >/dev/null 2>&1 &
    xvfb_pid=$!
    ready=""
    while kill -0 $xvfb_pid 2>/dev/null && ! read -r -t 0.1 -u "$dfd" ready; do :; done
    exec {dfd}<&-
    if [ "$ready" = "$number" ]; then xvfb_display=":$number"; return 0; fi
    kill $xvfb_pid 2>/dev/null; wait $xvfb_pid 2>/dev/null
  done
  return 1
}

# A private session bus, exported as DBUS_SESSION_BUS_ADDRESS: every program run registers the
# game's bus names, and on a bus shared with tests running alongside, a backup notification
# meant for one program could end another. private_bus: sets $bus_pid.
bus_pid=""
private_bus() {
  local out
  out="$(dbus-daemon --session --fork --nopidfile --print-address=1 --print-pid=1 2>/dev/null)" || return 1
  DBUS_SESSION_BUS_ADDRESS="$(echo "$out" | sed -n 1p)"
  bus_pid="$(echo "$out" | sed -n 2p)"
  export DBUS_SESSION_BUS_ADDRESS
  [ -n "$DBUS_SESSION_BUS_ADDRESS" ] && [ -n "$bus_pid" ]
}
