#!/usr/bin/env bash
# The scripts' own drawing methods in the real program: setRenderState, drawRect and
# drawLine2D draw through the context's 2D state, and the screenshot shows where and in which
# colour.
# Usage: game_drawing.sh BUILD_DIR SOURCE_DIR   (under scripts/test-services.sh)
source "$(dirname "$0")/../support/shell/on_display.sh" "$@"

data="$tmp/data"
game_data "$data"
cat >"$data/scripts/gamelogic.lua" <<'LUA'
function updateValues() setBGColor(0, 0, 0) end
function createStartUpAssets() end
function removeBlocks() end
function gamePaused() end
function gameResumed() end
function calculatePlaytime() end
function update(dt)
  -- In screen pixels: the state is reset first.
  setRenderState(50, 50, 3, 3, 1, 0, 0)
  drawRect(1, 0, 0, 1, 10, 10, 30, 20, false)
  -- Scaled and moved: (p + t) * s, so 0..10 lands on 200..220.
  setRenderState(100, 0, 2, 2)
  drawRect(0, 1, 0, 1, 0, 0, 10, 10, true)
  -- Three numbers change the translation only: still twice the size, now at 2 * (0 + 150).
  setRenderState(150, 50, 7)
  drawRect(0, 0, 1, 1, 0, 0, 10, 10, true)
  -- Turned a quarter round its centre: 40 x 10 at (100, 200) stands up as 10 x 40.
  setRenderState(0, 0, 1, 1, math.pi / 2, 20, 5)
  drawRect(1, 1, 1, 1, 100, 200, 140, 210, true)
  -- A component above 1 is full, not spilling into its neighbour.
  drawRect(2, 0, 0, 1, 280, 10, 300, 30, false)
  -- A line in the state the rectangle left (the default): yellow, 4 pixels wide at y 100.
  drawLine2D(10, 100, 90, 100, 4, 255, 255, 0, 255)
  -- Too few numbers are a script error.
  if pcall(setRenderState, 1) then error("setRenderState took one number") end
end
LUA

screenshot_frames "$data"
expect "screen rectangle" 20 15 FF0000
expect "screen rectangle ends at its corner" 31 21 000000
expect "scaled rectangle" 210 10 00FF00
expect "scaled rectangle starts at 2 * 100" 198 10 000000
expect "moved rectangle keeps the scale" 310 110 0000FF
expect "turned rectangle stands up" 120 188 FFFFFF
expect "turned rectangle is narrow" 132 205 000000
expect "full red" 290 20 FF0000
expect "line" 50 100 FFFF00
expect "line is wide" 50 98 FFFF00
expect "line ends" 50 103 000000
[ $fail = 0 ] || for y in 96 97 98 99 100 101 102 103; do echo "  y $y: $(pixel 50 $y)"; done
[ $fail = 0 ] || sed 's/^/  | /' "$tmp/out"
exit $fail
