#!/usr/bin/env bash
# scripts/make-assets.sh renders the demo's source assets: every SVG picture to a PNG of the
# drawing's size, the sounds and the music to files sox and lame read back with the lengths
# made, and a second run gives the same bytes.
# Usage: make_assets.sh BUILD_DIR SOURCE_DIR
set -uo pipefail
BUILD="$(cd "$1" && pwd)"
SOURCE="$(cd "$2" && pwd)"
tmp="$(mktemp -d)"
trap 'rm -rf "$tmp"' EXIT
fail=0
check() { # check NAME CONDITION...
  local name="$1"; shift
  if "$@"; then echo "ok   $name"; else echo "FAIL $name"; fail=1; fi
}

bash "$SOURCE/scripts/make-assets.sh" "$tmp/a" "$BUILD" >"$tmp/out" 2>&1
check "first run: exit 0" test $? = 0
bash "$SOURCE/scripts/make-assets.sh" "$tmp/b" "$BUILD" >>"$tmp/out" 2>&1
check "second run: exit 0" test $? = 0
check "the same bytes twice" diff -r "$tmp/a" "$tmp/b"

for svg in "$SOURCE"/assets/art/*.svg; do
  name="$(basename "${svg%.svg}")"
  size="$(sed -n 's/.*<svg[^>]* width="\([0-9]*\)" height="\([0-9]*\)".*/\1x\2/p' "$svg" | head -1)"
  check "picture $name: $size" test "$(identify -format '%wx%h' "$tmp/a/pictures/$name.png" 2>/dev/null)" = "$size"
done

# name:seconds of every sound; the music is eight bars of a second.
for expected in launch:0.35 impact_wood:0.12 impact_stone:0.1 impact_ice:0.15 break:0.4 roll_wood:1 \
  roll_stone:1 win:0.6 lose:1 music.mp3:8; do
  file="${expected%%:*}"; seconds="${expected##*:}"
  [ "${file%.mp3}" = "$file" ] && file="$file.wav"
  length="$(soxi -D "$tmp/a/sounds/$file" 2>/dev/null)"
  check "sound $file: ${seconds} s" awk -v l="${length:-0}" -v s="$seconds" 'BEGIN { exit !(l > s - 0.08 && l < s + 0.08) }'
done
check "music: 22050 Hz mono MP3" test "$(soxi -r "$tmp/a/sounds/music.mp3" 2>/dev/null) $(soxi -c "$tmp/a/sounds/music.mp3" 2>/dev/null)" = "22050 1"

# The texts sheet: a header naming the languages, then id and one text per language on every row.
check "texts: every row has all languages" awk -F'\t' 'NR == 1 { n = NF; if (n < 4 || $1 != "id") exit 1 } NF != n { exit 1 }' \
  "$SOURCE/assets/texts.tsv"
[ $fail = 0 ] || sed 's/^/  | /' "$tmp/out"
exit $fail
