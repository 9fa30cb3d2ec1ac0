#!/usr/bin/env bash
# Makes the demo game's sounds in data/audio with sox and lame (repeatable: fixed noise seed):
# the launch, a hit, the four rolling loops and the title music. 44.1 kHz 16-bit mono, as the
# game's output takes them without conversion.
#   scripts/make-demo-sounds.sh [OUTDIR]
set -euo pipefail
out="${1:-$(dirname "$0")/../data/audio}"
mkdir -p "$out"
tmp="$(mktemp -d)"
trap 'rm -rf "$tmp"' EXIT
s() { sox -R -n -r 44100 -c 1 -b 16 "$@"; }
s "$out/launch.wav" synth 0.25 sine 220-880 fade t 0.01 0.25 0.12 vol 0.6
s "$out/hit.wav" synth 0.12 brownnoise fade t 0 0.12 0.1 vol 0.9
s "$out/wood_rolling.wav" synth 0.5 brownnoise lowpass 400 tremolo 12 40 vol 0.8
s "$out/rock_rolling.wav" synth 0.5 brownnoise lowpass 200 tremolo 7 60 vol 0.9
s "$out/light_rolling.wav" synth 0.5 pinknoise highpass 800 lowpass 3000 tremolo 18 30 vol 0.4
s "$out/snowball_rolling.wav" synth 0.5 whitenoise lowpass 1500 tremolo 5 20 vol 0.3
# a slow arpeggio of four chords, two seconds each
n=0
for chord in "C4 E4 G4" "A3 C4 E4" "F3 A3 C4" "G3 B3 D4"; do
  set -- $chord
  s "$tmp/chord$((++n)).wav" synth 2 pluck "$1" pluck "$2" pluck "$3" delay 0 0.25 0.5 remix - fade 0 2 0.3 vol 0.5
done
sox "$tmp"/chord{1,2,3,4}.wav "$tmp/music.wav"
lame --quiet -m m -b 48 --resample 44.1 "$tmp/music.wav" "$out/music.mp3"
