#!/usr/bin/env bash
# A game maker's mistakes, each in a small game of its own under Xvfb: a script error stops the
# game with the file, the line and the call stack, on standard error once and in the window (the
# error screen, checked in the screenshot); a name that names nothing is one warning and the game
# goes on. Then a game of one gamelogic.lua in an otherwise empty folder, run as a folder and as
# a bundle.
# Usage: broken_games.sh BUILD_DIR SOURCE_DIR   (under scripts/test-services.sh)
source "$(dirname "$0")/../support/shell/on_display.sh" "$@"

# game NAME: a new game folder $tmp/NAME with only its scripts folder; gamelogic.lua from stdin.
game() {
  rm -rf "${tmp:?}/$1" && mkdir -p "$tmp/$1/scripts" "$tmp/$1/levels"
  cat >"$tmp/$1/scripts/gamelogic.lua"
}
# play NAME: five frames of the game into $tmp/NAME.png, its streams in $tmp/NAME.out and .err,
# the exit status in $status.
play() {
  "$BUILD/skyfowl" --window 320x240 --frames 5 --fixed-dt 0.02 --appdata "$tmp/$1.app" \
    --screenshot "$tmp/$1.png" "$tmp/$1" >"$tmp/$1.out" 2>"$tmp/$1.err"
  status=$?
}
# light NAME X Y W H: how many pixels of the region of the screenshot are bright (text).
light() {
  convert "$tmp/$1.png" -crop "$4x$5+$2+$3" -colorspace Gray -threshold 55% -format '%[fx:round(mean*w*h)]' info:
}
# reddish NAME X Y W H: how many pixels of the region are clearly red (the error screen's title).
reddish() {
  convert "$tmp/$1.png" -crop "$4x$5+$2+$3" -fx 'r > 0.8 && g < 0.6 && b < 0.6 ? 1 : 0' -format '%[fx:round(mean*w*h)]' info:
}
# stopped NAME FIRST-LINE STACK-LINE...: the game ended on an error told once on standard error,
# starting with FIRST-LINE, listing each STACK-LINE, and shown in the window.
stopped() {
  local name="$1" first="$2"; shift 2
  check "$name: exit 1" test "$status" = 1
  check "$name: the error first" test "$(grep -v '^warning: not found' "$tmp/$name.err" | head -1)" = "$first"
  check "$name: told once" test "$(grep -c -e '^EXCEPTION: ' -e 'start-up failed: ' "$tmp/$name.err")" = 1
  for line in "$@"; do
    check "$name: stack has '$line'" grep -qxF "$line" "$tmp/$name.err"
  done
  check "$name: nothing on standard output" test ! -s "$tmp/$name.out"
  check "$name: the title drawn in red" test "$(reddish "$name" 8 8 200 16)" -gt 40
  check "$name: the message drawn" test "$(light "$name" 8 40 300 40)" -gt 80
}
# warned NAME TEXT: the game ran to its end and said TEXT once, and nothing else.
warned() {
  check "$1: exit 0" test "$status" = 0
  check "$1: said once: $2" test "$(grep -v '^warning: not found' "$tmp/$1.err")" = "warning: $2"
}

# Only one file is needed, and it needs update.
game noupdate <<'LUA'
function draw() end
LUA
play noupdate
stopped noupdate "skyfowl: start-up failed: scripts/gamelogic.lua defines no function update"

game syntax <<'LUA'
function update(dt)
  local x = = 1
end
LUA
play syntax
stopped syntax "skyfowl: start-up failed: Error while compiling Lua: scripts/gamelogic.lua:2: unexpected symbol near '='"

game frame <<'LUA'
local frames = 0
local function step(t)
  return t.count + 1
end
function update(dt)
  frames = frames + 1
  if frames == 3 then step(nil) end
end
LUA
play frame
stopped frame "EXCEPTION: scripts/gamelogic.lua:3: attempt to index local 't' (a nil value)" \
  "scripts/gamelogic.lua:3: in function 'step'" "scripts/gamelogic.lua:7: in function 'update'"

game event <<'LUA'
function update(dt) end
function gameResumed() local hud = nil; hud.show = true end
LUA
play event
stopped event "EXCEPTION: scripts/gamelogic.lua:2: attempt to index local 'hud' (a nil value)" \
  "scripts/gamelogic.lua:2: in function 'gameResumed'"

game level <<'LUA'
function update(dt) loadLevelFile("levels/first", "") end
LUA
printf 'theme = "sky"\nworld = {box = {definition = missing.box}}\n' >"$tmp/level/levels/first.lua"
play level
stopped level "EXCEPTION: Level levels/first: levels/first.lua:2: attempt to index global 'missing' (a nil value)"

game theme <<'LUA'
function update(dt) setTheme("hills") end
LUA
cat >"$tmp/theme/scripts/blocks.lua" <<'LUA'
themes = {hills = {color = {r = 0, g = 0, b = 1}, groundColor = {r = 0, g = 1, b = 0},
                   bgLayers = {{"far hills", "hill_far"}}, fgLayers = {}}}
LUA
play theme
stopped theme 'EXCEPTION: setTheme: theme "hills": layer "far hills" (bgLayers[1]) names the sprite "hill_far", which is not registered'

# Names that name nothing: one warning each, once, and the game runs on.
game sprite <<'LUA'
objects.world = {}
function update(dt)
  if not made then createBox("crate", "", 5, 5, 1, 1, 1, 0.5, 0, false, false, 0); made = true end
  setSprite("crate", "crat")
  drawGameNative()
end
LUA
play sprite
warned sprite 'setSprite: no sprite "crat" (drawn as nothing)'

game sound <<'LUA'
function createStartUpAssets() res.createAudioOutput(2, 16, 44100) end
function update(dt) res.playAudio("thud") end
LUA
play sound
warned sound 'playAudio: no sound "thud" (not played)'

game font <<'LUA'
function update(dt) res.useFont("big") end
LUA
play font
warned font 'useFont: no font "big" (the font in use stays)'

game effect <<'LUA'
function update(dt) particles.addParticles("sprks", 3, 10, 10, 1, 1, 0, false, false) end
LUA
play effect
warned effect 'addParticles: no effect "sprks" in particleTable.particles (scripts/particles.lua)'

# A game of one file in an otherwise empty folder: it draws a sprite of a sheet it makes, prints,
# and reaches the standard library.
mkdir -p "$tmp/pics"
convert -size 20x20 xc:'#ff8000' "$tmp/pics/crate.png"
game tiny <<'LUA'
function createStartUpAssets() res.createSpriteSheet("sprites/things.sheet") end
function update(dt)
  res.drawSprite("crate", 100, 100)
  if not said then print("tiny", math.max(2, 3), string.rep("a", 2), #objects.world == 0); said = true end
end
LUA
mkdir -p "$tmp/tiny/sprites"
"$BUILD/zelq-sprites" "$tmp/pics" "$tmp/tiny/sprites/things.sheet" >/dev/null
play tiny
check "one-file game: exit 0" test "$status" = 0
check "one-file game: prints with print" test "$(cat "$tmp/tiny.out")" = "$(printf 'tiny\t3\taa\ttrue')"
check "one-file game: the missing optional scripts said in one line" test "$(cat "$tmp/tiny.err")" = \
  "warning: not found, the game runs without: scripts/starLimits.lua, scripts/particles.lua, scripts/loadlist.lua"
check "one-file game: its sprite drawn" test "$(convert "$tmp/tiny.png" -format '%[hex:p{110,110}]' info:)" = FF8000

# The same game packed into a bundle, run by its index.
"$BUILD/zelq-bundle" pack -o "$tmp/packed" "$tmp/tiny" >/dev/null
"$BUILD/skyfowl" --window 320x240 --frames 5 --fixed-dt 0.02 --appdata "$tmp/packed.app" \
  --screenshot "$tmp/packed.png" "$tmp/packed/bundleIndex.idx" >"$tmp/packed.out" 2>/dev/null
check "bundle: exit 0" test $? = 0
check "bundle: prints" test "$(cat "$tmp/packed.out")" = "$(printf 'tiny\t3\taa\ttrue')"
check "bundle: its sprite drawn" test "$(convert "$tmp/packed.png" -format '%[hex:p{110,110}]' info:)" = FF8000

[ $fail = 0 ] || for f in "$tmp"/*.err; do echo "== $f"; sed 's/^/  | /' "$f"; done
exit $fail
