#!/usr/bin/env bash
# scripts/make-assets.sh makes the demo's game files from assets/ with our content tools: run
# into an empty folder, it gives exactly the files committed in data/ (so data/ is what the
# sources say), and every file it makes is what the game and the tools read back.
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

bash "$SOURCE/scripts/make-assets.sh" "$tmp/data" "$BUILD" >"$tmp/out" 2>&1
check "run: exit 0" test $? = 0
made="$(cd "$tmp/data" && find . -type f | sort)"
check "run: sprites, fonts, texts and sounds made" test "$(echo "$made" | grep -c .)" -ge 30
differ=""
for file in $made; do
  cmp -s "$tmp/data/$file" "$SOURCE/data/$file" || differ="$differ ${file#./}"
done
check "every file the same bytes as in data/" test -z "$differ"
[ -z "$differ" ] || echo "     differing or missing in data/:$differ (run scripts/make-assets.sh and commit)"
# Nothing in data/'s generated folders that the script no longer makes.
stale="$(cd "$SOURCE/data" && find sprites fonts texts audio -type f | sort | while read -r f; do
  [ -e "$tmp/data/$f" ] || echo "$f"; done)"
check "no stale file in data/" test -z "$stale"
[ -z "$stale" ] || echo "     not made any more: $stale"

# The files read back: the sheets and the faces by zelq-sprites, the texts by zelq-texts, the
# sounds by sox.
S="$BUILD/zelq-sprites"
check "sheets: blocks has every block definition and its cracked look" bash -c \
  "'$S' --info '$tmp/data/sprites/blocks.sheet' | grep -c -e '^  wood_post ' -e '^  wood_post_cracked ' -e '^  ledge ' | grep -qx 3"
check "faces: five composites over the blocks sheet" test "$("$S" --info --sheet "$tmp/data/sprites/blocks.sheet" \
  "$tmp/data/sprites/faces.compo" | grep -c 'FACE_\|MASCOT')" = 5
check "texts: three languages" test "$("$BUILD/zelq-texts" --info "$tmp/data/texts/TEXTS_BASIC.texts" | sed -n 's/^  //p' | paste -sd' ')" = "en_EN fi_FI de_DE"
check "fonts: every character of the texts" bash -c "! grep -q warning '$tmp/out'"
for expected in launch:0.35 hit_wood:0.12 break:0.4 win:0.6 lose:1 wood_rolling:0.5 music.mp3:8; do
  file="${expected%%:*}"; seconds="${expected##*:}"
  [ "${file%.mp3}" = "$file" ] && file="$file.wav"
  length="$(soxi -D "$tmp/data/audio/$file" 2>/dev/null)"
  check "sound $file: ${seconds} s" awk -v l="${length:-0}" -v s="$seconds" 'BEGIN { exit !(l > s - 0.08 && l < s + 0.08) }'
done
check "sounds: 44.1 kHz" test "$(soxi -r "$tmp/data/audio/launch.wav") $(soxi -r "$tmp/data/audio/music.mp3")" = "44100 44100"

# A missing tool is named.
bash "$SOURCE/scripts/make-assets.sh" "$tmp/none" "$tmp" >"$tmp/err" 2>&1
check "no tools: exit 1, naming the tool" bash -c "test $? = 1 && grep -q 'zelq-sprites is missing' '$tmp/err'"
[ $fail = 0 ] || sed 's/^/  | /' "$tmp/out"
exit $fail
