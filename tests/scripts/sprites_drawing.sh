#!/usr/bin/env bash
# Sprites in the real program: pictures made by ImageMagick, packed by zelq-sprites, loaded
# and drawn through "res", and the screenshot checked pixel by pixel: anchors (VCENTER of an
# odd height, RIGHT with a size), composite sprites at their parts' offsets (also turned), a
# composite over a released and reloaded sheet, the newest load of a name winning, an image
# resolved beside its sheet, an NTX sheet image, a failed image load changing nothing, and
# setClipRect clipping.
# Usage: sprites_drawing.sh BUILD_DIR SOURCE_DIR   (under scripts/test-services.sh)
source "$(dirname "$0")/../support/shell/on_display.sh" "$@"

data="$tmp/data"
game_data "$data"
mkdir -p "$tmp/one" "$tmp/two" "$tmp/three" "$data/images/sub"
convert -size 8x8 xc:'#ffff00' -fill '#ff00ff' -draw 'rectangle 0,0 3,3' "$tmp/one/quad.png"
convert -size 10x7 xc:'#00ff00' "$tmp/one/tall.bmp"
convert -size 10x10 xc:'#0000ff' "$tmp/one/blue.tga"
convert -size 30x20 xc:'#ff0000' "$tmp/one/red.png"
printf 'red 15 10\nblue 0 0\n' >"$tmp/one/pivots.txt"
convert -size 12x12 xc:'#00ffff' "$tmp/two/red.png"
convert -size 6x6 xc:'#808000' "$tmp/three/olive.png"
printf '[hero]\nred 0 0\nblue 20 -30\n' >"$tmp/hero.txt"
tool="$BUILD/zelq-sprites"
"$tool" -e 1 "$tmp/one" "$data/images/one.sheet" &&
  "$tool" -e 1 "$tmp/two" "$data/images/sub/two.sheet" &&
  "$tool" -e 1 -o three.ntx "$tmp/three" "$data/images/three.sheet" &&
  "$tool" --compo "$tmp/hero.txt" --sheet "$data/images/one.sheet" "$data/images/hero.compo"
check "the tool makes the sheets and the composite set" test $? = 0
# A sheet whose image is missing (two.png is in sub/, beside two.sheet).
cp "$data/images/sub/two.sheet" "$data/images/broken.sheet"

cat >"$data/scripts/gamelogic.lua" <<'LUA'
function updateValues() setBGColor(0, 0, 0) end
function createStartUpAssets()
  res.createSpriteSheet("images/one.sheet")
  res.createCompoSpriteSet("images/hero.compo")
  -- The composite keeps the sprites of the sheet it was made from.
  res.releaseSpriteSheet("one")
  res.createSpriteSheet("images/one.sheet")
  res.createSpriteSheet("images/one.sheet", true)
  res.createSpriteSheet("images/sub/two.sheet")
  res.createSpriteSheet("images/three.sheet")
  local ok, message = pcall(res.createSpriteSheet, "images/broken.sheet")
  assert(not ok and message:find("images/two.png", 1, true), "a missing image fails: " .. tostring(message))
  local w, h = res.getSpriteBounds("red")
  assert(w == 12 and h == 12, "the newest red is the 12x12 one, not " .. w .. "x" .. h)
end
function removeBlocks() end
function gamePaused() end
function gameResumed() end
function calculatePlaytime() end
function update(dt)
  res.drawSprite("quad", 10, 10)
  res:drawSprite("tall", 50, 100, "VCENTER")
  res.drawSprite("blue", 100, 50, "TOP", "RIGHT", 20, 20)
  res.drawCompoSprite("hero", 100, 100)
  res.drawSprite("red", 200, 150)
  res.drawSprite("olive", 280, 200)
  res.drawSprite("nothing", 0, 0)
  res.setClipRect(250, 0, 10, 240)
  res.drawSprite("blue", 245, 10, "TOP", "LEFT", 20, 20)
  res.setClipRect(-10000, -10000, 20000, 20000)
  -- Turned half round: each part about its own pivot, the offsets with the composite.
  setRenderState(0, 0, 1, 1, math.pi, 0, 0)
  res.drawCompoSprite("hero", 200, 60, "VPIVOT", "HPIVOT")
  setRenderState(0, 0, 1, 1, 0, 0, 0)
end
LUA

screenshot_frames "$data" 'warning: drawSprite: no sprite or composite sprite "nothing" (not drawn)'
expect "top-left corner of a sprite, upright" 10 10 FF00FF
expect "its other quarter" 15 15 FFFF00
expect "nothing left of it" 9 11 000000
expect "nothing right of it" 18 11 000000
expect "VCENTER of height 7 at 100 starts at 97" 52 97 00FF00
expect "and not above" 52 96 000000
expect "and ends at 103" 52 103 00FF00
expect "and not below" 52 104 000000
expect "RIGHT with twice the width starts one width left" 90 50 0000FF
expect "and is twice as wide" 109 69 0000FF
expect "and not further left" 89 55 000000
expect "composite part at its pivot offset" 100 120 FF0000
expect "composite part's far corner" 129 139 FF0000
expect "nothing left of the composite" 99 125 000000
expect "second part turned up and right" 135 100 0000FF
expect "second part's far corner" 144 109 0000FF
expect "nothing between the parts" 134 105 000000
expect "the newest load of a name wins" 205 155 00FFFF
expect "an NTX sheet image" 282 202 808000
expect "turned composite: its centred part stays" 187 52 FF0000
expect "turned composite: the other part's offset turns" 175 85 0000FF
expect "turned composite: and the part turns about its pivot" 171 81 0000FF
expect "turned composite: nothing where it was unturned" 225 35 000000
expect "turned composite: nothing beyond the turned part" 182 92 000000
expect "clipped sprite inside the clip" 252 15 0000FF
expect "clipped away left" 247 15 000000
expect "clipped away right" 262 15 000000
[ $fail = 0 ] || sed 's/^/  | /' "$tmp/out"
exit $fail
