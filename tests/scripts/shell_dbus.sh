#!/usr/bin/env bash
# The backup tool's notifications over the session bus: backupStarts() and restoreStarts() each
# get the byte 0 back and end the running program through its normal shutdown (exit 0, the
# screenshot written on the way out).
# Usage: shell_dbus.sh BUILD_DIR SOURCE_DIR   (under scripts/test-services.sh)
set -uo pipefail
BUILD="$(cd "$1" && pwd)"
[ "${ZELQ_TEST_SERVICES:-}" = 1 ] || { echo "run under scripts/test-services.sh"; exit 1; }
tmp="$(mktemp -d)"
. "$2/tests/support/shell/private_display.sh"
trap 'kill $xvfb_pid $bus_pid 2>/dev/null; rm -rf "$tmp"' EXIT
private_display 24 || { echo "Xvfb did not start"; exit 1; }
export DISPLAY="$xvfb_display"
private_bus || { echo "dbus-daemon did not start"; exit 1; }
fail=0
name=com.velmora.skyfowl
path=/com/velmora/skyfowl/backup

for method in backupStarts restoreStarts; do
  rm -f "$tmp/shot.png"
  "$BUILD/skyfowl" --window 320x240 --appdata "$tmp/appdata" --screenshot "$tmp/shot.png" >"$tmp/log" 2>&1 &
  pid=$!
  for _ in $(seq 100); do
    gdbus introspect --session --dest $name --object-path $path >/dev/null 2>&1 && break
    sleep 0.1
  done
  reply="$(gdbus call --session --dest $name --object-path $path --method com.velmora.backup.Client.$method 2>&1)"
  for _ in $(seq 100); do kill -0 $pid 2>/dev/null || break; sleep 0.1; done
  if kill -0 $pid 2>/dev/null; then kill $pid; echo "FAIL $method: still running"; fail=1; continue; fi
  wait $pid; code=$?
  if [ "$reply" = "(byte 0x00,)" ] && [ $code = 0 ] && [ -s "$tmp/shot.png" ]; then
    echo "ok   $method"
  else
    echo "FAIL $method: reply '$reply', exit $code, screenshot $(ls "$tmp/shot.png" 2>&1)"; sed 's/^/  | /' "$tmp/log"; fail=1
  fi
done
exit $fail
