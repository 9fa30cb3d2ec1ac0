#!/usr/bin/env bash
# Texts in the real program, from a .ttf and a table to the screen with the two tools: the
# language chosen from the environment's locale, loadLocale switching languages while the game
# runs, and strings drawn at each anchor, placed in the frame as the font's metrics say.
# Usage: text_drawing.sh BUILD_DIR SOURCE_DIR   (under scripts/test-services.sh)
source "$(dirname "$0")/../support/shell/on_display.sh" "$@"

data="$tmp/data"
game_data "$data"
mkdir -p "$data/fonts" "$data/localization"
printf 'id\ten_EN\tru_RU\tel_GR\nHELLO\tHello\tПривет\tΓεια σου\nGONE\tHe\xe2\x98\x83llo\t-\t-\n' >"$tmp/texts.tsv"
"$BUILD/zelq-texts" "$tmp/texts.tsv" "$data/localization/TEXTS_BASIC.texts" 2>"$tmp/tool"
check "texts compile" test $? = 0
# The font holds the characters of the texts but the snowman of GONE, which has no glyph.
printf 'Hello Привет Γεια σου' >"$tmp/chars.txt"
"$BUILD/zelq-font" --size 20 /usr/share/fonts/truetype/dejavu/DejaVuSans.ttf "$data/fonts/sans.font" \
  --chars "$tmp/chars.txt" 2>>"$tmp/tool"
check "font made" test -s "$data/fonts/sans.font" -a -s "$data/fonts/sans.png"

cat >"$data/scripts/gamelogic.lua" <<'LUA'
function updateValues() setBGColor(0, 0, 0) end
function createStartUpAssets()
  res.createBitmapFont("fonts/sans.font")
  res.useFont("sans")
  res.createTextGroupSet("localization/TEXTS_BASIC.texts")
end
function removeBlocks() end
function gamePaused() end
function gameResumed() end
function calculatePlaytime() end
local frame = 0
local function say(...) io.write(table.concat({...}, " "), "\n") io.flush() end
function update(dt)
  frame = frame + 1
  local hello = res.getString("TEXTS_BASIC", "HELLO")
  if frame == 1 then
    say("locale", res.getLocale(), hello)
    say("metrics", res.getStringWidth(hello), res.getFontMaxAscending(), res.getFontMaxDescending())
  elseif frame == 2 then
    -- A language the file lacks fails and keeps the texts shown so far.
    say("bad", tostring(pcall(res.loadLocale, "TEXTS_BASIC", "xx_XX")), res.getString("TEXTS_BASIC", "HELLO"))
  elseif frame == 3 then
    res.loadLocale("TEXTS_BASIC", "el_GR")
    res.useLocale("el_GR")
    say("switched", res.getLocale(), res.getString("TEXTS_BASIC", "HELLO"))
    -- The former language is released.
    res.useLocale("en_EN")
    say("released", tostring(pcall(res.getString, "TEXTS_BASIC", "HELLO")))
    res.useLocale("el_GR")
  end
  -- One placement per band of 80 rows, the position on the band's middle row.
  if frame < 3 then
    res.drawString("TEXTS_BASIC", "HELLO", 100, 40, "TOP", "LEFT")
    res.drawString("TEXTS_BASIC", "HELLO", 100, 120, "VCENTER")
    res.drawString("TEXTS_BASIC", "HELLO", 100, 200, "BOTTOM")
    res.drawString("TEXTS_BASIC", "HELLO", 100, 280, "BASELINE", "HCENTER")
    res.drawString("TEXTS_BASIC", "HELLO", 100, 360, "RIGHT", "BASELINE")
    res.drawString("TEXTS_BASIC", "GONE", 100, 440, "TOP")
  end
end
LUA

run_game() { # run_game LOCALE FRAMES SCREENSHOT
  LC_ALL="$1" LANG="$1" "$BUILD/skyfowl" --window 320x480 --frames "$2" --fixed-dt 0.02 --data "$data" \
    --appdata "$tmp/appdata" --screenshot "$3" 2>&1 | grep -v XDG_RUNTIME_DIR
}

run_game ru_RU.UTF-8 1 "$tmp/ru.png" >"$tmp/ru"
check "a preferred language in the file is chosen" grep -qx "locale ru_RU Привет" "$tmp/ru"

run_game fi_FI.UTF-8 2 "$tmp/en.png" >"$tmp/en"
check "without a match English is chosen" grep -qx "locale en_EN Hello" "$tmp/en"
check "a failed load keeps the texts" grep -qx "bad false Hello" "$tmp/en"

# Where the text's ink lies in band I: X Y W H.
ink() {
  convert "$1" -crop 320x80+0+$(($2 * 80)) +repage -trim -format '%X %Y %w %h' info: 2>/dev/null | tr -d +
}
read -r width asc desc < <(sed -n 's/^metrics //p' "$tmp/en")
check "metrics reported" test -n "$desc"
read -r x0 y0 w0 h0 < <(ink "$tmp/en.png" 0)
check "text drawn" test "${w0:-0}" -gt 20
# Each anchor moves the ink of the TOP LEFT placement by the font's own figures.
expect_band() { # expect_band NAME BAND DX DY
  local got want
  got="$(ink "$tmp/en.png" "$2")"
  want="$((x0 + $3)) $((y0 + $4)) $w0 $h0"
  check "$1 (ink at $got, expected $want)" test "$got" = "$want"
}
expect_band "VCENTER centres the text's height on y" 1 0 "$((-((asc + desc) >> 1)))"
expect_band "BOTTOM puts the descent above y" 2 0 "$((-(asc + desc)))"
expect_band "BASELINE HCENTER" 3 "$((-(width >> 1)))" "$((-asc))"
expect_band "BASELINE RIGHT" 4 "$((-width))" "$((-asc))"
expect_band "a character without a glyph is skipped" 5 0 0

run_game fi_FI.UTF-8 3 "$tmp/el.png" >"$tmp/el"
check "loadLocale switches while running" grep -qx "switched el_GR Γεια σου" "$tmp/el"
check "the former language is released" grep -qx "released false" "$tmp/el"

[ $fail = 0 ] || sed 's/^/  | /' "$tmp/tool" "$tmp/ru" "$tmp/en" "$tmp/el"
exit $fail
