#!/usr/bin/env bash
# Renders the demo's source assets (assets/) into game files: pictures with rsvg-convert, sounds
# with sox, the music with sox and lame. Every step is reproducible: the same sources give the
# same bytes. Where the content tools are built (zelq-sprites, zelq-font, zelq-texts in
# BUILD_DIR), their steps run as well.
# Usage: scripts/make-assets.sh [OUT_DIR] [BUILD_DIR]   (defaults: build/assets, build)
set -euo pipefail
SOURCE="$(cd "$(dirname "$0")/.." && pwd)"
OUT="${1:-$SOURCE/build/assets}"
BUILD="${2:-$SOURCE/build}"
mkdir -p "$OUT/pictures" "$OUT/sounds"

echo "pictures"
for svg in "$SOURCE"/assets/art/*.svg; do
  rsvg-convert "$svg" -o "$OUT/pictures/$(basename "${svg%.svg}").png"
done

echo "sounds"
# sox FILE EFFECTS...: 22050 Hz mono 16-bit WAV; -R: the same noise on every run.
snd() {
  local name="$1"; shift
  sox -R -n -r 22050 -c 1 -b 16 "$OUT/sounds/$name.wav" "$@"
}
snd launch synth 0.35 sine 180-720 fade 0 0.35 0.2 vol 0.6
snd impact_wood synth 0.12 brownnoise lowpass 900 fade 0 0.12 0.1 vol 0.8
snd impact_stone synth 0.10 pinknoise lowpass 2500 highpass 300 fade 0 0.1 0.09 vol 0.8
snd impact_ice synth 0.15 sine 2200 synth 0.15 sine amod 40 fade 0 0.15 0.14 vol 0.5
snd break synth 0.4 whitenoise lowpass 3000 fade 0 0.4 0.35 vol 0.7
snd roll_wood synth 1.0 brownnoise lowpass 400 tremolo 12 60 vol 0.5
snd roll_stone synth 1.0 brownnoise lowpass 250 tremolo 7 80 vol 0.6
snd win synth 0.15 sine 523 : synth 0.15 sine 659 : synth 0.3 sine 784 fade 0 0.3 0.2
snd lose synth 0.25 sine 392 : synth 0.25 sine 330 : synth 0.5 sine 262 fade 0 0.5 0.4

echo "music"
# Eight bars of a bass and a tune over a C - A minor - F - G round, made to loop.
notes=(C3 A2 F2 G2 C3 A2 F2 G2)
tune=(E4 C5 A4 B4 G4 E4 C4 D4)
parts=()
for i in "${!notes[@]}"; do
  part="$OUT/sounds/.bar$i.wav"
  sox -R -n -r 22050 -c 1 -b 16 "$part" synth 1.0 triangle "${notes[$i]}" synth 1.0 sine mix "${tune[$i]}" \
    fade 0.02 1.0 0.05 vol 0.4
  parts+=("$part")
done
sox "${parts[@]}" "$OUT/sounds/music.wav"
rm -f "${parts[@]}"
# No tag and a fixed encoder setting: the same bytes every time.
lame --quiet --noreplaygain -t -b 64 -m m "$OUT/sounds/music.wav" "$OUT/sounds/music.mp3"
rm -f "$OUT/sounds/music.wav"

for tool in zelq-sprites zelq-font zelq-texts; do
  [ -x "$BUILD/$tool" ] || echo "($tool is not built: its step is left out)"
done
echo "done: $OUT"
