#!/usr/bin/env bash
# skyfowl --new: the starter game it writes remakes its files with its make-assets.sh (the same
# bytes as the copy it came with), runs at once in the desktop's language with the crate resting
# on the ground, and a folder that is not empty is refused and left alone.
# Usage: starter_game.sh BUILD_DIR SOURCE_DIR   (under scripts/test-services.sh)
source "$(dirname "$0")/../support/shell/on_display.sh" "$@"

game="$tmp/games/mygame"
"$BUILD/skyfowl" --new "$game" >"$tmp/out" 2>"$tmp/err"
check "new: exit 0" test $? = 0
check "new: says how to run it" grep -q "skyfowl $game\$" "$tmp/out"
check "new: the script" test -f "$game/scripts/gamelogic.lua"
check "new: make-assets.sh can be run" test -x "$game/make-assets.sh"

# The game's files, made again from its sources by its own script with the build's tools.
made=(sprites fonts texts audio)
mkdir "$tmp/copied"
for folder in "${made[@]}"; do mv "$game/$folder" "$tmp/copied/"; done
(cd "$tmp" && ZELQ_TOOLS="$BUILD" bash "$game/make-assets.sh") >"$tmp/assets" 2>&1
check "make-assets: exit 0" test $? = 0
for folder in "${made[@]}"; do
  check "make-assets: $folder as the starter has them" diff -r "$tmp/copied/$folder" "$game/$folder"
done
[ $fail = 0 ] || sed 's/^/  | /' "$tmp/assets"

# A headless run in German: its prints, no warnings, and the crate at rest on the ground.
LANG=de_DE.UTF-8 "$BUILD/skyfowl" --window 320x240 --frames 150 --fixed-dt 0.016 --appdata "$tmp/appdata" \
  --screenshot "$tmp/out.png" "$game" >"$tmp/out" 2>"$tmp/err"
check "run: exit 0" test $? = 0
check "run: the starter's print, in the desktop's language" grep -qx "starter: running in de_DE, run 1" "$tmp/out"
check "run: the crate landed" grep -qx "starter: the crate landed" "$tmp/out"
check "run: no warnings" test ! -s "$tmp/err"
[ $fail = 0 ] || sed 's/^/  | /' "$tmp/out" "$tmp/err"

# The middle column of the screenshot from the top: sky, the crate (its frame 7A4A1E, its
# boards C8873F), then the grass (4F9A2E) right below the crate's lowest row.
convert "$tmp/out.png" -crop 1x240+160+0 txt:- | awk -F'[ ,:]+' 'NR > 1 { print $2, $0 }' \
  | grep -o '^[0-9]* .*#[0-9A-F]\{6\}' | sed 's/ .*#/ /' >"$tmp/column"
first_row() { awk -v c="$1" '$2 == c { print $1; exit }' "$tmp/column"; }
last_row_above() { awk -v c="$1" -v below="$2" '$2 == c && $1 < below { row = $1 } END { print row }' "$tmp/column"; }
grass="$(first_row 4F9A2E)"
crate_top="$(first_row 7A4A1E)"
crate_bottom="$(last_row_above 7A4A1E "${grass:-0}")"
check "screenshot: sky above the crate" \
  test "$(awk -v row=$(( ${crate_top:-1} - 1 )) '$1 == row { print $2 }' "$tmp/column")" = 78B4E6
check "screenshot: the ground (grass at $grass)" test -n "$grass"
check "screenshot: a crate 20 pixels high ($crate_top to $crate_bottom)" \
  test -n "$crate_top" -a "$(( ${crate_bottom:-0} - ${crate_top:-0} + 1 ))" = 20
check "screenshot: the crate on the ground" test "$(( ${crate_bottom:-0} + 1 ))" = "$grass"

# A folder that is not empty: refused, and nothing in it changes.
sum="$(md5sum "$game/scripts/gamelogic.lua")"
"$BUILD/skyfowl" --new "$game" >"$tmp/out" 2>"$tmp/err"
check "not empty: exit 2" test $? = 2
check "not empty: one line says so" grep -q "^skyfowl: --new: .* is not an empty folder" "$tmp/err"
check "not empty: the game stays" test "$(md5sum "$game/scripts/gamelogic.lua")" = "$sum"

exit $fail
