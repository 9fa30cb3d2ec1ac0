#!/usr/bin/env bash
# Runs a command with the services the tests need, each private to this run, and stops them after:
#   Xvfb (a free display, 24-bit), a session dbus-daemon, PulseAudio with a null sink "zelq_null".
# Usage: scripts/test-services.sh COMMAND [ARGS...]
set -uo pipefail

RUNDIR="$(mktemp -d /tmp/zelq-services.XXXXXX)"
chmod 700 "$RUNDIR"
PIDS=()
stop_services() {
  for pid in "${PIDS[@]}"; do kill "$pid" 2>/dev/null; done
  for pid in "${PIDS[@]}"; do wait "$pid" 2>/dev/null; done
  rm -rf "$RUNDIR"
}
trap stop_services EXIT
trap 'exit 130' INT TERM
fail() { echo "test-services: $*" >&2; for f in "$RUNDIR"/*.log; do [ -f "$f" ] && sed 's/^/  | /' "$f" >&2; done; exit 1; }

# --- Xvfb: let it pick a free display and tell us the number ---
exec {dfd}<> <(:)
Xvfb -displayfd "$dfd" -screen 0 1280x1024x24 -nolisten tcp -noreset >"$RUNDIR/xvfb.log" 2>&1 &
PIDS+=($!)
display=""
for _ in $(seq 100); do
  read -r -t 0.1 -u "$dfd" display && break
  kill -0 "${PIDS[-1]}" 2>/dev/null || break
done
[ -n "$display" ] || fail "Xvfb did not start"
export DISPLAY=":$display"

# --- session bus ---
dbus-daemon --session --nofork --nopidfile --print-address=1 --address="unix:path=$RUNDIR/bus" \
  >"$RUNDIR/dbus.addr" 2>"$RUNDIR/dbus.log" &
PIDS+=($!)
for _ in $(seq 100); do [ -s "$RUNDIR/dbus.addr" ] && break; sleep 0.05; done
[ -s "$RUNDIR/dbus.addr" ] || fail "dbus-daemon did not start"
export DBUS_SESSION_BUS_ADDRESS="$(head -1 "$RUNDIR/dbus.addr")"

# --- PulseAudio with a null sink; explicit modules, never exits on idle (works as root too) ---
export XDG_RUNTIME_DIR="$RUNDIR/xdg"
mkdir -p "$XDG_RUNTIME_DIR/pulse" "$RUNDIR/home"
chmod 700 "$XDG_RUNTIME_DIR"
HOME="$RUNDIR/home" pulseaudio -n --daemonize=no --exit-idle-time=-1 --use-pid-file=no \
  --disable-shm=yes --log-target=stderr \
  --load="module-native-protocol-unix socket=$XDG_RUNTIME_DIR/pulse/native auth-anonymous=1" \
  --load="module-null-sink sink_name=zelq_null rate=44100 channels=2" \
  --load="module-always-sink" >"$RUNDIR/pulse.log" 2>&1 &
PIDS+=($!)
export PULSE_SERVER="unix:$XDG_RUNTIME_DIR/pulse/native"
export PULSE_SINK=zelq_null
for _ in $(seq 100); do pactl info >/dev/null 2>&1 && break; sleep 0.1; done
pactl info >/dev/null 2>&1 || fail "PulseAudio did not start"
pactl set-default-sink zelq_null >/dev/null 2>&1

export ZELQ_TEST_SERVICES=1
export ZELQ_SERVICES_DIR="$RUNDIR"
echo "test-services: DISPLAY=$DISPLAY, session bus and PulseAudio (null sink) ready"
"$@"
