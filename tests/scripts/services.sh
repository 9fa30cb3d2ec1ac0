#!/usr/bin/env bash
# Each service of scripts/test-services.sh answers: X with a 24-bit root window, the session bus,
# and PulseAudio, whose null sink's monitor gives back what was played into it.
set -euo pipefail
[ "${ZELQ_TEST_SERVICES:-}" = 1 ] || { echo "run under scripts/test-services.sh"; exit 1; }
tmp="$(mktemp -d)"; trap 'rm -rf "$tmp"' EXIT

[[ "$(xdpyinfo)" =~ depth\ of\ root\ window:\ +24\ planes ]] || { echo "X: root window is not 24-bit"; exit 1; }

id="$(gdbus call --session --dest org.freedesktop.DBus --object-path /org/freedesktop/DBus \
      --method org.freedesktop.DBus.GetId)"
[[ "$id" =~ ^\(\'[0-9a-f]{32}\',\)$ ]] || { echo "D-Bus: unexpected answer $id"; exit 1; }

sox -n -r 44100 -c 2 -b 16 "$tmp/tone.wav" synth 1.0 sine 440 vol 0.5
parec --latency-msec=20 -d zelq_null.monitor --format=s16le --rate=44100 --channels=2 --raw >"$tmp/rec.raw" &
rec=$!
# On a busy machine the recorder may take a while: play only once it records, and stop it only
# once it holds a second more than when the tone began (44100 frames of 4 bytes).
size() { stat -c %s "$tmp/rec.raw"; }
for _ in $(seq 200); do [ "$(size)" -gt 0 ] && break; sleep 0.05; done
start=$(size)
paplay -d zelq_null "$tmp/tone.wav"
for _ in $(seq 200); do [ "$(size)" -ge $((start + 176400)) ] && break; sleep 0.05; done
sleep 0.2
kill $rec; wait $rec 2>/dev/null || true
peak="$(sox -t raw -r 44100 -e signed -b 16 -c 2 "$tmp/rec.raw" -n stat 2>&1 | awk '/Maximum amplitude/{print $3}')"
awk -v p="$peak" 'BEGIN{exit !(p > 0.3 && p < 0.7)}' || { echo "PulseAudio: recorded peak $peak, want about 0.5"; exit 1; }
echo "services ok (peak $peak)"
