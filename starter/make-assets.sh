#!/usr/bin/env bash
# Turns this game's editable sources (assets/) into the files the game loads:
#   pictures  assets/art/*.svg   rsvg-convert, zelq-sprites  -> sprites/starter.sheet, .png
#   texts     assets/texts.tsv   zelq-texts                  -> texts/TEXTS_BASIC.texts
#   font      DejaVu Sans Bold   zelq-font                   -> fonts/text.font, .png
#   sound     the sox line below                             -> audio/thud.wav
# Run it after changing a source: bash make-assets.sh
# The tools are found in the folder ZELQ_TOOLS names (a source tree's build/), else on the PATH
# (the installed package puts them there). The same sources always give the same files.
set -euo pipefail
GAME="$(cd "$(dirname "$0")" && pwd)"
FONT=/usr/share/fonts/truetype/dejavu/DejaVuSans-Bold.ttf

tool() { # tool NAME: the path of a content tool
  if [ -n "${ZELQ_TOOLS:-}" ] && [ -x "$ZELQ_TOOLS/$1" ]; then
    echo "$ZELQ_TOOLS/$1"
  elif command -v "$1" >/dev/null; then
    command -v "$1"
  else
    echo "make-assets: $1 not found: install skyfowl, or set ZELQ_TOOLS to the folder with the tools" >&2
    return 1
  fi
}
SPRITES="$(tool zelq-sprites)"
TEXTS="$(tool zelq-texts)"
FONTS="$(tool zelq-font)"
for program in rsvg-convert sox; do
  command -v "$program" >/dev/null || { echo "make-assets: $program is missing (apt install librsvg2-bin sox)" >&2; exit 1; }
done
[ -f "$FONT" ] || { echo "make-assets: $FONT is missing (apt install fonts-dejavu-core)" >&2; exit 1; }

stage="$(mktemp -d)"
trap 'rm -rf "$stage"' EXIT
mkdir -p "$GAME/sprites" "$GAME/texts" "$GAME/fonts" "$GAME/audio" "$stage/sprites"
export LC_ALL=C

echo "pictures"
# One sprite per picture, named after its file (crate.svg: "crate"), its pivot in its centre:
# the host draws a body's sprite with the pivot on the body's centre.
for svg in "$GAME"/assets/art/*.svg; do
  rsvg-convert "$svg" -o "$stage/sprites/$(basename "$svg" .svg).png"
done
"$SPRITES" "$stage/sprites" "$GAME/sprites/starter.sheet" >/dev/null

echo "texts"
# The set the host picks the desktop's language for is named TEXTS_BASIC.
"$TEXTS" --strict "$GAME/assets/texts.tsv" "$GAME/texts/TEXTS_BASIC.texts"

echo "font"
# Just the characters the texts use, and the digits and letters of ASCII.
"$FONTS" --size 24 --outline 2 --outline-color 1a2433 --range 0x20-0x7E "$FONT" "$GAME/fonts/text.font" \
  "$GAME/assets/texts.tsv" >/dev/null

echo "sound"
# A short thud: a falling sine tone with a quick fade (-R: the same bytes every time).
sox -R -n -r 44100 -c 1 -b 16 "$GAME/audio/thud.wav" synth 0.25 sine 140-50 fade 0 0.25 0.2 vol 0.8
