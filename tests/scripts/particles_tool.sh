#!/usr/bin/env bash
# The effect previewer build/zelq-particles as an effect designer uses it: check files (each
# problem with its line), play an effect headless into a screenshot, find textures and shaders
# in other folders, and refuse broken and hostile files.
# Usage: particles_tool.sh BUILD_DIR SOURCE_DIR   (under scripts/test-services.sh)
[ "${ZELQ_TEST_SERVICES:-}" = 1 ] || { echo "run under scripts/test-services.sh"; exit 1; }
SOURCE="$(cd "$2" && pwd)"
source "$(dirname "$0")/../support/shell/tool_test.sh" "$@"
tool="$BUILD/zelq-particles"
says() { grep -qF -- "$2" "$1" || { echo "  $1 lacks: $2"; sed 's/^/  | /' "$1"; return 1; }; }
# The mean brightness (0..1) of a region WxH+X+Y of a picture.
mean() { convert "$1" -crop "$2" +repage -colorspace Gray -format '%[fx:mean]' info:; }
above() { awk -v a="$1" -v b="$2" 'BEGIN { exit !(a > b) }'; }

effect="$SOURCE/data/particles/sparks.prop"
check "help" run 0 "$tool" --help
check "help names the options" says out "--check"
check "no file is wrong usage" run 2 "$tool"
check "unknown option is wrong usage" run 2 "$tool" --colour red "$effect"
check "bad --frames is wrong usage" run 2 "$tool" --frames none "$effect"

check "the example checks" run 0 "$tool" --check "$effect"
check "the example is ok" says out "sparks.prop: ok"

# Problems are listed all at once, each with the line of its key.
sed -e 's/^gravity = .*/gravity = down/' -e 's/^textureFrames = .*/textureFrames = 8/' \
    -e 's/^textureAnimation = .*/textureAnimation = loop/' "$effect" >bad.prop
line() { grep -n "^$1 =" bad.prop | cut -d: -f1; }
check "bad values: exit 1" run 1 "$tool" --check bad.prop
check "bad number with its line" says out "bad.prop:$(line gravity): Failed to parse number gravity from bad.prop"
check "bad enumeration with its line" says out "bad.prop:$(line textureAnimation): Failed to read AnimationType textureanimation from bad.prop"
check "bad frames with its line" says out "bad.prop:$(line textureFrames): Invalid value in \"bad.prop\": TextureFrames=8 (not square of integer)"
check "texture and shader are looked for" says out "No texture file spark.png"
printf 'rate = 5\nbroken\n' >syntax.prop
check "syntax error: exit 1" run 1 "$tool" --check syntax.prop
check "syntax error names its line" says out 'Missing "broken=<value>" on line 2 of property set "syntax.prop"'

# Hostile sizes are refused before anything is reserved.
sed -e 's/^systemMaxEmissions = .*/systemMaxEmissions = 10922/' -e 's/^emissionMaxParticles = .*/emissionMaxParticles = 10922/' \
    "$effect" >huge.prop
check "huge counts: exit 1" run 1 "$tool" --check --textures "$SOURCE/data/particles" --shaders "$SOURCE/data/particles" huge.prop
check "huge counts named" says out "SystemMaxEmissions*MaxParticles=119290084 (out-of-range, max is 100000)"
check "huge counts are not played" run 1 "$tool" --frames 2 --textures "$SOURCE/data/particles" \
  --shaders "$SOURCE/data/particles" huge.prop
check "huge counts: one line" test "$(wc -l <err)" = 1

# Played headless: the effect is drawn at the centre, the corners stay black, and the same
# run draws the same frame.
check "plays" run 0 "$tool" --window 320x240 --frames 40 --fixed-dt 0.033 --screenshot a.png "$effect"
check "a 320x240 PNG" test "$(identify -format '%m %wx%h' a.png 2>/dev/null)" = "PNG 320x240"
check "nothing on standard error" test ! -s err
check "sparks at the centre" above "$(mean a.png 80x60+120+90)" 0.02
check "black corners" test "$(mean a.png 40x40+0+0)" = 0 -a "$(mean a.png 40x40+280+200)" = 0
check "plays again" run 0 "$tool" --window 320x240 --frames 40 --fixed-dt 0.033 --screenshot b.png "$effect"
check "the same frame" test "$(compare -metric AE a.png b.png null: 2>&1)" = 0

# Texture and shader folders given on the command line.
mkdir fx
sed -e 's|^shaderName = .*|shaderName = particle|' "$effect" >fx/sparks.prop
check "folders: no texture beside the file" run 1 "$tool" --check fx/sparks.prop
check "folders: found where told" run 0 "$tool" --check --textures "$SOURCE/data/particles" --shaders "$SOURCE/data/shaders" fx/sparks.prop
check "folders: plays" run 0 "$tool" --window 160x120 --frames 5 --fixed-dt 0.033 --screenshot c.png \
  --textures "$SOURCE/data/particles" --shaders "$SOURCE/data/shaders" fx/sparks.prop
check "folders: missing texture is one line" run 1 "$tool" --frames 2 fx/sparks.prop
check "folders: the line names the file" says err "spark.png"

# More frames than the texture has texels: the 32x32 spark cannot hold a 33x33 grid.
sed -e 's/^textureFrames = .*/textureFrames = 1089/' "$effect" >frames.prop
cp "$SOURCE/data/particles/spark.png" .
check "frames beyond the texture: exit 1" run 1 "$tool" --frames 2 --shaders "$SOURCE/data/shaders" frames.prop
check "frames beyond the texture: said" says err "TextureFrames=1089 (a 33x33 grid does not fit the 32x32 texture)"
check "--check says so too, with the line" run 1 "$tool" --check --shaders "$SOURCE/data/shaders" frames.prop
check "frames beyond the texture: its line" says out "frames.prop:$(grep -n '^textureFrames' frames.prop | cut -d: -f1): Invalid value in \"frames.prop\": TextureFrames=1089"

# What loading refuses, --check refuses; a key no effect reads is a warning with the key meant.
shaders=(--shaders "$SOURCE/data/shaders")
echo "not a picture" >broken.png
sed -e 's/^textureName = .*/textureName = broken.png/' "$effect" >broken.prop
check "a texture that is no picture" run 1 "$tool" --check "${shaders[@]}" broken.prop
check "is named with its line" says out "broken.prop:$(grep -n '^textureName' broken.prop | cut -d: -f1): broken.png is not a picture the game reads"
sed -e 's/^particleLifeTime/particleLiftime/' "$effect" >typo.prop
check "a misspelt key" run 1 "$tool" --check "${shaders[@]}" typo.prop
check "is a warning suggesting the key meant" says out "typo.prop:$(grep -n '^particleLiftime' typo.prop | cut -d: -f1): warning: no effect reads the key particleLiftime (did you mean particleLifeTime?)"
{ cat "$effect"; echo "sparkle = yes"; } >extra.prop
check "a key no effect reads, alone" run 0 "$tool" --check "${shaders[@]}" extra.prop
check "is only a warning" says out "extra.prop: ok (with warnings)"
# Played, the same problems name the file and line (not the whole property text).
sed -e '/^gravity = /d' "$effect" >nogravity.prop
check "playing a file without gravity" run 1 "$tool" --frames 2 "${shaders[@]}" nogravity.prop
check "names the file" says err "nogravity.prop: Failed to parse number, no key gravity in nogravity.prop"

# The game's own effects, checked against the sheets of its data folder.
check "the demo's effects" run 0 "$tool" --game "$SOURCE/data"
check "are all ok" says out "scripts/particles.lua: 5 effects ok"
mkdir -p game/scripts && cp -r "$SOURCE/data/sprites" game/
cat >game/scripts/particles.lua <<'LUA'
particles = {
  dust = {gravityX = 0, gravityY = 1, minVelX = 2, maxVelX = 1, minVelY = 0, maxVelY = 1, minAngleVel = 0,
          maxAngleVel = 0, minScaleBegin = 1, maxScaleBegin = 1, minScaleEnd = 0, maxScaleEnd = 0, lifeTme = 2,
          sheet = "particles", sprites = {"nope"}},
  spark = {gravityX = "up", sheet = "nosheet", sprites = {}},
}
LUA
check "effects the game would not play" run 1 "$tool" --game game
while IFS= read -r line; do
  check "says: $line" says out "scripts/particles.lua: particles.$line"
done <<'SAID'
dust.lifeTime: missing: a number
dust.minVelX: is more than maxVelX
dust.sprites[1]: no sprite "nope" in the sheet particles
dust.lifeTme: warning: no effect reads this key (did you mean lifeTime?)
spark.gravityX: must be a number
spark.sheet: no sprite sheet "nosheet" (a file nosheet.sheet) in game
spark.sprites: must be a list of sprite names
SAID
check "one effect only" run 1 "$tool" --game game spark
check "is that one's" test "$(grep -c 'particles.dust' out)" = 0
check "an effect not there" run 1 "$tool" --game game nothing
check "is named" says out 'no effect "nothing" in particles'
echo 'particles = {' >game/scripts/particles.lua
check "a syntax error" run 1 "$tool" --game game
check "names file and line" says out "scripts/particles.lua:2:"
check "a data folder that is not there is wrong usage" run 2 "$tool" --game nowhere

exit $fail
