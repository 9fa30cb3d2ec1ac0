#!/usr/bin/env bash
# Turns the demo's editable sources (assets/) into its game files with our content tools:
#   pictures  assets/art/*.svg    rsvg-convert, ImageMagick -> zelq-sprites -> sprites/*.sheet
#   textures  assets/art/*.svg    zelq-texconv (16-bit, mip chain) -> sprites/tex_*.ntx
#   faces     assets/faces.txt    zelq-sprites --compo      -> sprites/faces.compo
#   texts     assets/texts.tsv    zelq-texts                -> texts/TEXTS_BASIC.texts
#   fonts     DejaVu Sans Bold    zelq-font                 -> fonts/*.font
#   sounds    the sox lines below, lame for the music       -> audio/*.wav, audio/music.mp3
#   levels    DATA_DIR/levels     zelq-level checks that each one loads
# The blocks' sprites take their sizes and edge colours from scripts/blocks.lua (the building
# kit), so a new block definition gets its sprite on the next run.
# Every step is reproducible: the same sources give the same bytes (tests/scripts/make_assets.sh
# checks that the committed data/ is what this script makes).
# Usage: scripts/make-assets.sh [DATA_DIR] [BUILD_DIR]   (defaults: data, build)
# The sources are this repository's assets/, or the folder ASSETS names; the building kit is
# DATA_DIR/scripts/blocks.lua when there is one, else the demo's.
set -euo pipefail
SOURCE="$(cd "$(dirname "$0")/.." && pwd)"
OUT="${1:-$SOURCE/data}"
BUILD="${2:-$SOURCE/build}"
ASSETS="${ASSETS:-$SOURCE/assets}"
ART="$ASSETS/art"
BLOCKS="$OUT/scripts/blocks.lua"
[ -f "$BLOCKS" ] || BLOCKS="$SOURCE/data/scripts/blocks.lua"
FONT=/usr/share/fonts/truetype/dejavu/DejaVuSans-Bold.ttf
PIXELS=20 # pixels per world unit (the blocks' sprites are their size in the world)

for tool in zelq-sprites zelq-font zelq-texts zelq-texconv zelq-level; do
  if [ ! -x "$BUILD/$tool" ]; then
    echo "make-assets: $BUILD/$tool is missing: build the tools first (scripts/build.sh)" >&2
    exit 1
  fi
done
for program in rsvg-convert convert sox lame lua5.1; do
  command -v "$program" >/dev/null || { echo "make-assets: $program is missing (scripts/setup.sh installs it)" >&2; exit 1; }
done
[ -f "$FONT" ] || { echo "make-assets: $FONT is missing (fonts-dejavu-core)" >&2; exit 1; }

stage="$(mktemp -d)"
trap 'rm -rf "$stage"' EXIT
mkdir -p "$OUT/sprites" "$OUT/fonts" "$OUT/texts" "$OUT/audio" "$stage/blocks" "$stage/particles" \
  "$stage/themes" "$stage/tex_stone" "$stage/tex_ice" "$stage/tiles"
export LC_ALL=C

# svg NAME.svg OUT.png [WIDTH HEIGHT]
svg() {
  if [ $# -gt 2 ]; then rsvg-convert -w "$3" -h "$4" "$1" -o "$2"; else rsvg-convert "$1" -o "$2"; fi
}
# ImageMagick (convert) writes dates into PNGs; zelq-sprites re-encodes every picture, so only
# pixels count.

echo "pictures: blocks"
for material in wood stone ice; do
  svg "$ART/block_$material.svg" "$stage/tiles/$material.png"
done
# One line per block definition: name, material, its tile, shape, width and height in pixels, edge colour.
cat >"$stage/blocks.lua" <<'LUA'
  dofile(arg[1])
  local tile = {wood = "wood", rock = "stone", light = "ice", immovable = "stone", target = "target"}
  local names = {}
  for name in pairs(blocks) do names[#names + 1] = name end
  table.sort(names)
  for _, name in ipairs(names) do
    local b, px = blocks[name], tonumber(arg[2])
    local m = materials[b.material]
    local e = m.edge or {0, 0, 0}
    local w, h
    if b.shape == "box" then w, h = b.width * px, b.height * px
    else w = 2 * b.radius * px; h = w end
    print(string.format("%s %s %s %s %d %d #%02x%02x%02x", name, b.material, tile[b.material], b.shape,
      math.floor(w + 0.5), math.floor(h + 0.5), e[1] * 255 + 0.5, e[2] * 255 + 0.5, e[3] * 255 + 0.5))
  end
LUA
lua5.1 "$stage/blocks.lua" "$BLOCKS" "$PIXELS" >"$stage/blocks.txt"

while read -r name material tile shape w h edge; do
  out="$stage/blocks/$name.png"
  if [ "$material" = target ]; then
    # An octagon whose faces are the radius from its centre: the drawing's faces span 60 of 64.
    size=$(( (w * 64 + 30) / 60 ))
    svg "$ART/target_body.svg" "$out" "$size" "$size"
    continue
  fi
  if [ "$material" = immovable ]; then
    # Fixed ledges are drawn through the masked image: the sprite is only their outline, the
    # stone texture fills it.
    convert -size "${w}x${h}" xc:none -fill white -draw "roundrectangle 0,0 $((w - 1)),$((h - 1)) 4,4" "png32:$out"
    continue
  fi
  if [ "$shape" = box ]; then
    frame="roundrectangle 1,1 $((w - 2)),$((h - 2)) 3,3"
    cracks="polyline $((w * 2 / 10)),0 $((w * 45 / 100)),$((h * 4 / 10)) $((w * 35 / 100)),$((h * 7 / 10)) $((w * 6 / 10)),$((h - 1))"
    branch="line $((w * 45 / 100)),$((h * 4 / 10)) $((w * 8 / 10)),$((h * 3 / 10))"
  else
    r=$((w / 2))
    frame="circle $r,$r $r,1"
    cracks="polyline $((w * 3 / 10)),$((h * 2 / 10)) $((w / 2)),$((h / 2)) $((w * 4 / 10)),$((h * 8 / 10))"
    branch="line $((w / 2)),$((h / 2)) $((w * 8 / 10)),$((h * 4 / 10))"
  fi
  # The tiles are opaque: -alpha set gives them the channel the shape's mask cuts, or the corners
  # outside the frame would come out black.
  convert -size "${w}x${h}" "tile:$stage/tiles/$tile.png" -alpha set \
    \( -size "${w}x${h}" xc:none -fill white -draw "$frame" \) -compose DstIn -composite \
    -compose Over -fill none -stroke "$edge" -strokewidth 2 -draw "$frame" "png32:$out"
  # The same block, damaged: drawn once its strength is below half.
  convert "$out" -fill none -stroke '#2a1a0acc' -strokewidth 2 -draw "$cracks" -draw "$branch" \
    "png32:$stage/blocks/${name}_cracked.png"
done <"$stage/blocks.txt"

# The shot, the faces' parts (by the targets' sizes) and the title's mascot.
svg "$ART/projectile.svg" "$stage/blocks/pebble.png" 18 18
for face in small:16:8:10:5 big:24:12:16:8 title:40:20:28:14; do
  IFS=: read -r size ew eh mw mh <<<"$face"
  svg "$ART/target_eyes.svg" "$stage/blocks/eyes_$size.png" "$ew" "$eh"
  svg "$ART/target_mouth.svg" "$stage/blocks/mouth_$size.png" "$mw" "$mh"
  [ "$size" = title ] && continue
  svg "$ART/target_eyes_hurt.svg" "$stage/blocks/eyes_hurt_$size.png" "$ew" "$eh"
  svg "$ART/target_mouth_hurt.svg" "$stage/blocks/mouth_hurt_$size.png" "$mw" "$mh"
done
svg "$ART/target_body.svg" "$stage/blocks/target_title.png" 64 64
svg "$ART/ui/star.svg" "$stage/blocks/star.png" 32 32
svg "$ART/ui/star_empty.svg" "$stage/blocks/star_empty.png" 32 32

echo "pictures: particles"
P="$stage/particles"
svg "$ART/particles/splinter.svg" "$P/SPLINTER_1.png"
svg "$ART/particles/splinter.svg" "$P/SPLINTER_2.png" 10 4
convert "$P/SPLINTER_1.png" -rotate 90 "png32:$P/SPLINTER_3.png"
svg "$ART/particles/chip.svg" "$P/CHIP_1.png"
svg "$ART/particles/chip.svg" "$P/CHIP_2.png" 7 7
svg "$ART/particles/shard.svg" "$P/SHARD_1.png"
svg "$ART/particles/shard.svg" "$P/SHARD_2.png" 6 10
for i in 1 2 3; do svg "$ART/particles/puff.svg" "$P/PUFF_$i.png" $((12 + 6 * i)) $((12 + 6 * i)); done
svg "$ART/particles/dust.svg" "$P/DUST_1.png"
svg "$ART/particles/dust.svg" "$P/DUST_2.png" 10 10
# The shot's trail: three sizes of dot in turn, and a puff where it first hit.
svg "$ART/particles/dot.svg" "$P/TRAIL_WHITE_1.png" 8 8
svg "$ART/particles/dot.svg" "$P/TRAIL_WHITE_2.png" 6 6
svg "$ART/particles/dot.svg" "$P/TRAIL_WHITE_3.png" 5 5
svg "$ART/particles/puff.svg" "$P/BIRD_SPECIAL.png" 16 16

echo "pictures: themes"
# Per theme, ImageMagick's -modulate (brightness, saturation, hue) recolours the meadow's art:
# one setting for the sky, one for the land.
T="$stage/themes"
for part in sky hills_far hills_near; do svg "$ART/$part.svg" "$stage/$part.png"; done
svg "$ART/grass_front.svg" "$stage/grass_front.png" 256 20
for theme in meadow:100,100,100:100,100,100 dusk:95,110,10:70,75,96 frost:112,45,100:125,30,112; do
  IFS=: read -r name sky land <<<"$theme"
  convert "$stage/sky.png" -modulate "$sky" "png32:$T/sky_$name.png"
  for part in hills_far hills_near grass_front; do
    convert "$stage/$part.png" -modulate "$land" "png32:$T/${part%_front}_$name.png"
  done
done
# Layers hang from their pivot at the ground's surface (world y 0): the sky's bottom stands on
# it, the hills reach 4 pixels below it (no sky shows between them and the grass), and the grass's
# tufts rise 8 pixels above it from solid grass below, where the ground's colour takes over.
{
  for name in meadow dusk frost; do
    echo "sky_$name 0 256"
    echo "hills_far_$name 0 124"
    echo "hills_near_$name 0 124"
    echo "grass_$name 0 8"
  done
} >"$T/pivots.txt"

echo "pictures: textures"
svg "$ART/block_stone.svg" "$stage/tex_stone/tex_stone.png"
svg "$ART/block_ice.svg" "$stage/tex_ice/tex_ice.png"

echo "sprite sheets"
S="$BUILD/zelq-sprites"
"$S" -p 2 -e 1 "$stage/blocks" "$OUT/sprites/blocks.sheet" >/dev/null
"$S" -p 2 -e 1 "$stage/particles" "$OUT/sprites/particles.sheet" >/dev/null
"$S" -p 2 -e 1 "$stage/themes" "$OUT/sprites/themes.sheet" >/dev/null
# Textures repeat across the world: one picture filling a power-of-two sheet, kept as 16-bit
# texels with their mip chain (zelq-texconv), so that a zoomed-out ledge does not shimmer.
for tex in tex_stone tex_ice; do
  "$S" -p 0 --pot -o "$tex.ntx" "$stage/$tex" "$OUT/sprites/$tex.sheet" >/dev/null
  "$BUILD/zelq-texconv" -f R5G6B5 -m "$stage/$tex/$tex.png" "$OUT/sprites/$tex.ntx" >/dev/null
done
"$S" --compo "$ASSETS/faces.txt" --sheet "$OUT/sprites/blocks.sheet" "$OUT/sprites/faces.compo" >/dev/null

echo "levels"
# Each level of the game must load as the game loads it (zelq-level checks while it encrypts).
for level in "$OUT"/levels/*.lua; do
  [ -e "$level" ] || continue
  "$BUILD/zelq-level" encrypt "$level" "$stage/level.body" || { echo "make-assets: $level is not a valid level" >&2; exit 1; }
done

echo "texts"
"$BUILD/zelq-texts" --strict "$ASSETS/texts.tsv" "$OUT/texts/TEXTS_BASIC.texts"

echo "fonts"
# Only the characters the texts use, and printable ASCII for numbers and names.
font() { "$BUILD/zelq-font" "$@" >/dev/null; }
font --size 18 --outline 2 --outline-color 1a2433 --range 0x20-0x7E "$FONT" "$OUT/fonts/small.font" "$ASSETS/texts.tsv"
font --size 18 --color 1f2433 --range 0x20-0x7E "$FONT" "$OUT/fonts/ink.font" "$ASSETS/texts.tsv"
font --size 40 --outline 3 --outline-color 1a2433 --range 0x20-0x7E "$FONT" "$OUT/fonts/big.font" "$ASSETS/texts.tsv"
# The title's font is large: it holds only the letters of the title, in every language.
awk -F'\t' '$1 == "TITLE" { for (i = 2; i <= NF; ++i) print $i }' "$ASSETS/texts.tsv" >"$stage/title.txt"
font --size 64 --color ffd642 --outline 4 --outline-color 5a3410 --shadow 3,4 --shadow-color 80000000 \
  "$FONT" "$OUT/fonts/title.font" "$stage/title.txt"

echo "sounds"
# sox FILE EFFECTS...: 44.1 kHz mono 16-bit WAV, what the game's output plays; -R: the same
# noise on every run.
snd() {
  local name="$1"; shift
  sox -R -n -r 44100 -c 1 -b 16 "$OUT/audio/$name.wav" "$@"
}
snd launch synth 0.35 sine 180-720 fade 0 0.35 0.2 vol 0.6
snd hit_wood synth 0.12 brownnoise lowpass 900 fade 0 0.12 0.1 vol 0.8
snd hit_rock synth 0.10 pinknoise lowpass 2500 highpass 300 fade 0 0.1 0.09 vol 0.8
snd hit_light synth 0.15 sine 2200 synth 0.15 sine amod 40 fade 0 0.15 0.14 vol 0.5
snd hit_target synth 0.18 sine 300-150 fade 0 0.18 0.15 vol 0.7
snd break synth 0.4 whitenoise lowpass 3000 fade 0 0.4 0.35 vol 0.7
snd win synth 0.15 sine 523 : synth 0.15 sine 659 : synth 0.3 sine 784 fade 0 0.3 0.2 vol 0.5
snd lose synth 0.25 sine 392 : synth 0.25 sine 330 : synth 0.5 sine 262 fade 0 0.5 0.4 vol 0.5
# Rolling loops, by the names the host plays for rolling bodies of each material.
snd wood_rolling synth 0.5 brownnoise lowpass 400 tremolo 12 40 vol 0.8
snd rock_rolling synth 0.5 brownnoise lowpass 200 tremolo 7 60 vol 0.9
snd light_rolling synth 0.5 pinknoise highpass 800 lowpass 3000 tremolo 18 30 vol 0.4
snd snowball_rolling synth 0.5 whitenoise lowpass 1500 tremolo 5 20 vol 0.3

echo "music"
# Eight bars of a bass and a tune over a C - A minor - F - G round, made to loop.
notes=(C3 A2 F2 G2 C3 A2 F2 G2)
tune=(E4 C5 A4 B4 G4 E4 C4 D4)
parts=()
for i in "${!notes[@]}"; do
  part="$stage/bar$i.wav"
  sox -R -n -r 44100 -c 1 -b 16 "$part" synth 1.0 triangle "${notes[$i]}" synth 1.0 sine mix "${tune[$i]}" \
    fade 0.02 1.0 0.05 vol 0.4
  parts+=("$part")
done
sox "${parts[@]}" "$stage/music.wav"
# No tag and a fixed encoder setting: the same bytes every time.
lame --quiet --noreplaygain -t -b 64 -m m "$stage/music.wav" "$OUT/audio/music.mp3"

echo "done: $OUT"
