#!/usr/bin/env bash
# Makes a seed corpus for the fuzz targets: OUTDIR/{bmp,tga,png,pvr,ntx,http_header,nfc}/, small files
# of every kind the image readers accept, written by ImageMagick and by zelq-texconv; text group
# files whose language lists hold what the text tool refuses, in OUTDIR/textgroup/; sounds in
# OUTDIR/{wav,mp3}/ made by sox and lame; OUTDIR/{properties,particles,effect}/ from the demo data's
# particle effects and effect files; and, given zelq-sprites, OUTDIR/{sprites,compo,bundle}/: sprite
# sheets, composite sets, bundle indexes.
#   fuzz/seeds.sh OUTDIR BUILD_DIR/zelq-texconv [BUILD_DIR/zelq-sprites]
set -euo pipefail
out="$1"
texconv="$2"
sprites="${3:-}"
mkdir -p "$out"/{bmp,tga,png,pvr,ntx,nfc,wav,mp3,sprites,compo,bundle,properties,particles,effect,textgroup,recording}
data="$(cd "$(dirname "$0")/../data" && pwd)"
cp "$data"/particles/*.prop "$out/properties/"
cp "$data"/particles/*.prop "$out/particles/"
cp "$data"/shaders/*.fx "$out/effect/"
printf 'priority = 300\nsort = BackToFront\n#define ENABLE_MOVEUV\ntechnique T\n{\n#ifdef ENABLE_MOVEUV\npass P\n{\nVertexShader = a.vsh;\nPixelShader = a.fsh;\n#include "inc.fxh"\n}\n#else\n}\n#endif\n}\n' >"$out/effect/full.fx"
tmp="$(mktemp -d)"
trap 'rm -rf "$tmp"' EXIT
src="$tmp/src.png"
alpha="$tmp/alpha.png"
convert -seed 1 -size 11x7 plasma:red-blue -depth 8 "$src"
convert "$src" \( -size 11x7 gradient:white-black \) -alpha off -compose CopyOpacity -composite -depth 8 "$alpha"

im() { # picture, output, convert options...
  local picture="$1" output="$2"
  shift 2
  convert "$picture" "$@" "$output"
}
im "$src" "BMP3:$out/bmp/24.bmp" -type TrueColor
im "$src" "BMP2:$out/bmp/core24.bmp" -type TrueColor
im "$src" "BMP2:$out/bmp/core8.bmp" -colors 20
im "$alpha" "BMP:$out/bmp/v5-32.bmp"
im "$src" "BMP3:$out/bmp/8.bmp" -colors 20 -compress None
im "$src" "BMP3:$out/bmp/4.bmp" -colors 9 -compress None
im "$src" "BMP:$out/bmp/555.bmp" -type TrueColor -define bmp:subtype=RGB555
im "$src" "BMP:$out/bmp/565.bmp" -type TrueColor -define bmp:subtype=RGB565

im "$src" "$out/tga/24.tga" -type TrueColor
im "$src" "$out/tga/24-top.tga" -type TrueColor -orient TopLeft
im "$src" "$out/tga/24-rle.tga" -type TrueColor -compress RLE
im "$alpha" "$out/tga/32-rle-top.tga" -type TrueColorAlpha -compress RLE -orient TopLeft
im "$src" "$out/tga/16.tga" -type TrueColor -depth 5
im "$src" "$out/tga/map.tga" -colors 20
im "$src" "$out/tga/map-rle.tga" -colors 20 -compress RLE
im "$src" "$out/tga/map16.tga" -colors 20 -depth 5
im "$src" "$out/tga/grey.tga" -type Grayscale
im "$src" "$out/tga/grey-rle.tga" -type Grayscale -compress RLE

im "$src" "$out/png/rgb.png" -type TrueColor
im "$alpha" "$out/png/rgba.png" -type TrueColorAlpha
im "$alpha" "$out/png/palette-alpha.png" -type PaletteAlpha -colors 16
im "$src" "$out/png/palette4.png" -colors 9 -type Palette
im "$src" "$out/png/grey1.png" -type Bilevel
im "$src" "$out/png/grey16.png" -type Grayscale -depth 16
im "$alpha" "$out/png/rgba16-interlaced.png" -depth 16 -interlace PNG
im "$src" "$out/png/grey-alpha.png" -type GrayscaleAlpha

for f in A8R8G8B8 R5G6B5 L8 ETC1_RGB_4BPP; do
  "$texconv" -m -f "$f" "$alpha" "$out/pvr/$f.pvr"
done
# A PVRTC header (the pixels are not decoded).
printf '\x34\0\0\0\x08\0\0\0\x08\0\0\0\0\0\0\0\x19\x80\0\0\x20\0\0\0\x04\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0PVR!\x01\0\0\0' >"$out/pvr/pvrtc.pvr"
head -c 32 /dev/zero >>"$out/pvr/pvrtc.pvr"

"$texconv" "$alpha" "$out/ntx/plain.ntx"
"$texconv" -c "$alpha" "$out/ntx/compressed.ntx"
"$texconv" -p 12 "$alpha" "$out/ntx/palette.ntx"
"$texconv" -p 12 -f R5G6B5 -c -m "$src" "$out/ntx/palette-compressed-mips.ntx"
"$texconv" -f ETC1_RGB_4BPP -m "$src" "$out/ntx/etc1.ntx"
"$texconv" -f R4G4B4A4 --version 259 "$alpha" "$out/ntx/4444.ntx"
"$texconv" -f A16B16G16R16F -c "$alpha" "$out/ntx/half.ntx"

# HTTP response headers (and level URLs) for fuzz_http_header.
mkdir -p "$out/http_header"
printf 'HTTP/1.1 200 OK\r\nContent-Length: 42\r\nContent-Type: application/octet-stream\r\n\r\n' >"$out/http_header/ok"
printf 'HTTP/1.0 404 Not Found\r\ncontent-length:\t9 \r\n\r\n' >"$out/http_header/404"
printf 'HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\nContent-Length: 1\r\nContent-Length: 2\r\n\r\n' >"$out/http_header/odd"
printf 'http://127.0.0.1:8080/levels/2024-05-01.body' >"$out/http_header/url"
# NFC simulation datagrams: a tag with an NDEF message, a device leaving, an identifier datagram.
printf 'ZNFC\x01\x01\x01\x03\x04\xa2\xff\x00\x05hello' >"$out/nfc/tag-in"
printf 'ZNFC\x01\x02\x02\x06\x00\x11\x22\x33\x44\x55' >"$out/nfc/peer-out"
printf 'ZNFC\x01\x03\x23\xaa\xbb\xcc\xdd\xee\xffQXLinkNFC001122334455' >"$out/nfc/datagram"
printf '00:11:22:33:44:55' >"$out/nfc/address"
# Recorded input: a short play and a header only.
printf 'skyfowl-recording 1\ndata 0123456789abcdef\nsize 800 480\n0 focus 1\n0 dt 0.016\n1 touches\n1 press 0 10 20\n1 dt 0.1\n2 move 0 12 22\n2 release 0 12 22\n2 key 1 1\n2 cancel\n2 dt 0.0160000008\n' >"$out/recording/play"
printf 'skyfowl-recording 1\r\ndata ffffffffffffffff\r\nsize 1 1\r\n' >"$out/recording/empty"
# Text group files with odd language lists: "ALL" among them, bytes that are not UTF-8, an
# empty name, a name given twice, a name longer than a signed 16-bit length. Byte counts are
# bytes, whatever the locale.
export LC_ALL=C
u16() { printf '\\x%02x\\x%02x' $(($1 >> 8 & 255)) $(($1 & 255)); } # as printf escapes
u32() { u16 $(($1 >> 16 & 65535)); u16 $(($1 & 65535)); }
utf() { printf "$(u16 ${#1})"; printf '%s' "$1"; }
chunk() { printf '%s' "$1"; printf "$(u32 "$(stat -c %s "$2")")"; cat "$2"; } # TAG FILE
texts() { # OUT LANGUAGE...: one id "X", one text per language
  local file="$1" l
  shift
  { printf "$(u16 $#)"; for l in "$@"; do utf "$l"; done; } >"$tmp/ldat"
  { printf "$(u16 1)"; utf X; } >"$tmp/lids"
  { printf "$(u16 1)"; chunk LDAT "$tmp/ldat"; chunk LIDS "$tmp/lids"; } >"$tmp/text"
  for l in "$@"; do utf "t-$l" >"$tmp/group"; chunk TXGP "$tmp/group" >>"$tmp/text"; done
  chunk TEXT "$tmp/text" >"$tmp/body"
  { printf ZELQ; printf "$(u32 "$(stat -c %s "$tmp/body")")"; cat "$tmp/body"; } >"$file"
}
texts "$out/textgroup/all.texts" fi_FI ALL en_EN
texts "$out/textgroup/not-utf8.texts" "$(printf '\xff\xfe')" en_EN
texts "$out/textgroup/empty-name.texts" "" en_EN
texts "$out/textgroup/twice.texts" en_EN en_EN
texts "$out/textgroup/long-name.texts" "$(head -c 40000 /dev/zero | tr '\0' x)" en_EN

# Sounds: short WAVs of each sample layout (one with a comment chunk) and MP3s made by lame.
sox -n -r 8000 -c 1 -b 8 "$out/wav/mono8.wav" synth 0.02 sine 440
sox -n -r 44100 -c 2 -b 16 "$out/wav/stereo16.wav" synth 0.01 sine 440
sox -n -r 22050 -c 1 -b 16 --comment "seed" "$out/wav/list.wav" synth 0.01 square 300
sox -n -r 44100 -c 2 -b 16 "$tmp/tone.wav" synth 0.15 sine 440
lame --quiet -b 32 "$tmp/tone.wav" "$out/mp3/cbr.mp3"
lame --quiet -V 9 -m m "$tmp/tone.wav" "$out/mp3/vbr-mono.mp3"

if [ -n "$sprites" ]; then
  mkdir -p "$tmp/pics"
  convert -size 5x3 xc:red "$tmp/pics/a.png"
  convert -size 2x9 xc:blue "$tmp/pics/b.png"
  printf 'a 1 1\n' >"$tmp/pics/pivots.txt"
  "$sprites" "$tmp/pics" "$out/sprites/chunked.sheet"
  "$sprites" --headerless -e 1 "$tmp/pics" "$out/sprites/headerless.sheet"
  rm -f "$out"/sprites/*.png
  printf '[x]\na 0 0\nb 3 -4\n[y]\nb 1 1\n' >"$tmp/compo.txt"
  "$sprites" --compo "$tmp/compo.txt" "$out/compo/v1.compo"
  "$sprites" --compo "$tmp/compo.txt" --version 2 "$out/compo/v2.compo"
  printf 'bundle0.dat,images/a.png,0,120\nbundle0.dat,scripts/b.lua,120,7\n' >"$out/bundle/lines.idx"
  printf 'bundle1.dat\\x,../y/./z,12,x\r\n,,bundle1.dat,q,,-5,9' >"$out/bundle/odd.idx"
fi
