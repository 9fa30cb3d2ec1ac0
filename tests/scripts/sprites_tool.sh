#!/usr/bin/env bash
# The content tool build/zelq-sprites as a game maker uses it: pictures drawn with ImageMagick
# packed into a sheet (tight, padded, extruded, deterministic), composite sets written from a
# description, files listed with --info, and mistakes reported with the file that has them.
# Usage: sprites_tool.sh BUILD_DIR SOURCE_DIR
source "$(dirname "$0")/../support/shell/tool_test.sh" "$@"
tool="$BUILD/zelq-sprites"
says() { grep -qF "$1" "${2:-err}" || { echo "  ${2:-err} lacks: $1"; sed 's/^/  | /' "${2:-err}"; return 1; }; }
pixel() { convert "$1" -format "%[hex:p{$2,$3}]" info: 2>/dev/null; }
is() { [ "$1" = "$2" ] || { echo "  got $1, want $2"; return 1; }; }

check "help" run 0 "$tool" --help
check "help tells how pivots are given" says "pivots.txt" out
check "no arguments is wrong usage" run 2 "$tool"
check "an unknown option is wrong usage" run 2 "$tool" --fast pics out.sheet
check "an image that is not PNG or NTX is wrong usage" run 2 "$tool" -o a.jpg pics out.sheet

mkdir pics made
convert -size 30x20 xc:'#ff0000' pics/red.tga
convert -size 10x10 xc:'#00ff00' pics/green.bmp
convert -size 7x7 xc:'#0000ff' -fill '#ffffff' -draw 'point 0,0' pics/blue.png
printf '# pivots\nred 15 10\n\nblue 0 6\n' >pics/pivots.txt
: >pics/notes.txt

check "packs a folder" run 0 "$tool" -e 2 -p 1 pics made/s.sheet
check "lists the sheet" run 0 "$tool" --info made/s.sheet
check "with its image" says "made/s.sheet: sprite sheet, image s.png, 3 sprites" out
check "and each sprite's size and pivot" says "red " out
grep -q '^  red [0-9]* [0-9]* 30 x 20 pivot 15 10$' out && grep -q '^  green [0-9]* [0-9]* 10 x 10 pivot 5 5$' out &&
  grep -q '^  blue [0-9]* [0-9]* 7 x 7 pivot 0 6$' out
check "pivots from pivots.txt, else the centre" test $? = 0
read -r bx by < <(sed -n 's/^  blue \([0-9]*\) \([0-9]*\) .*/\1 \2/p' out)
check "the sprite's pixels are in the sheet" is "$(pixel made/s.png $((bx + 1)) $((by + 1)))" 0000FFFF
check "edge pixels are extruded" is "$(pixel made/s.png $((bx - 2)) $((by - 2)))" FFFFFFFF
check "beyond the extrusion the padding is transparent" is "$(pixel made/s.png $((bx - 3)) $((by - 3)) | cut -c7-8)" 00
read -r w h < <(identify -format '%w %h' made/s.png)
check "the packing is tight (${w}x${h} for 1328 pixels of sprites with borders)" test $((w * h)) -le 1700
cp made/s.sheet first.sheet && cp made/s.png first.png
"$tool" -e 2 -p 1 pics made/s.sheet 2>/dev/null
check "the same pictures give the same files" cmp -s first.sheet made/s.sheet
check "and the same image" cmp -s first.png made/s.png

# A sheet file named like its image would replace the picture just written.
check "a sheet file named *.png is refused" run 2 "$tool" pics made/s.png
check "saying why" says "made/s.png would be both the sheet file and its image"
check "as is -o naming the sheet file" run 2 "$tool" -o s.sheet pics made/s.sheet
check "the image is kept" cmp -s first.png made/s.png
check "and the sheet" cmp -s first.sheet made/s.sheet

check "powers of two" run 0 "$tool" --pot pics made/pot.sheet
read -r w h < <(identify -format '%w %h' made/pot.png)
check "with --pot (${w}x${h})" test $((w & (w - 1))) = 0 -a $((h & (h - 1))) = 0
check "headerless and NTX" run 0 "$tool" --headerless -o bare.ntx pics made/bare.sheet
check "lists a headerless sheet" run 0 "$tool" --info made/bare.sheet
check "as headerless with its NTX image" says "made/bare.sheet: sprite sheet (headerless), image bare.ntx, 3 sprites" out
check "the NTX image is a texture file" test "$(head -c 2 made/bare.ntx | od -An -tu2 | tr -d ' ')" = 260

printf '# a hero\n[hero]\nred 0 0\nblue 20 -30\n\n[pair]\ngreen -5 0\ngreen 5 0\n' >hero.txt
check "writes a composite set" run 0 "$tool" --compo hero.txt --sheet made/s.sheet made/hero.compo
check "lists it with the sheet's sizes" run 0 "$tool" --info --sheet made/s.sheet made/hero.compo
check "both composites" says "made/hero.compo: composite sprite set, 2 composite sprites" out
check "with bounds and pivot" says "  hero: 2 parts, 42 x 46, pivot 15 36" out
check "and parts in order" says "    blue 20 -30" out
check "version 2" run 0 "$tool" --compo hero.txt --version 2 made/hero2.compo
check "lists the same parts" run 0 "$tool" --info made/hero2.compo
check "without sheets, without sizes" says "  pair: 2 parts" out

# Mistakes name their file (and line).
printf 'red 15\n' >pics/pivots.txt
check "a bad pivot line" run 1 "$tool" pics made/x.sheet
check "names pivots.txt and its line" says "pics/pivots.txt:1:"
printf 'purple 1 1\n' >pics/pivots.txt
check "a pivot of no picture" run 1 "$tool" pics made/x.sheet
check "names the sprite" says 'no picture for sprite "purple"'
rm pics/pivots.txt
echo "not a picture" >pics/broken.png
check "a broken picture" run 1 "$tool" pics made/x.sheet
check "names the picture" says "pics/broken.png"
rm pics/broken.png
cp pics/blue.png pics/green.png
check "two pictures of one name" run 1 "$tool" pics made/x.sheet
check "names both" says "pics/green.png"
rm pics/green.png
check "nothing half written" test ! -e made/x.sheet -a ! -e made/x.png
check "a missing folder" run 1 "$tool" nowhere made/x.sheet
check "names it" says "nowhere"
check "pictures larger than the sheet" run 1 "$tool" --max-size 16 pics made/x.sheet
printf '[hero]\nred 0 0\nghost 1 2\n' >bad.txt
check "a part no sheet has" run 1 "$tool" --compo bad.txt --sheet made/s.sheet made/bad.compo
check "names the description's line" says 'bad.txt:3: no sheet has the sprite "ghost"'
printf 'red 0 0\n' >bad.txt
check "a part before any composite" run 1 "$tool" --compo bad.txt made/bad.compo
check "names its line" says "bad.txt:1:"
# Descriptions the 16-bit counts and lengths of the file cannot hold, and a composite given
# twice: refused, nothing written.
awk 'BEGIN { for (i = 0; i < 32768; i++) printf "[c%d]\nred 0 0\n", i }' >many.txt
awk 'BEGIN { print "[big]"; for (i = 0; i < 32768; i++) print "red 0 0" }' >parts.txt
printf '[%s]\nred 0 0\n' "$(head -c 70000 /dev/zero | tr '\0' n)" >long.txt
printf '[x]\n%s 0 0\n' "$(head -c 70000 /dev/zero | tr '\0' n)" >longpart.txt
printf '[hero]\nred 0 0\n\n[hero]\nblue 0 0\n' >twice.txt
while IFS='|' read -r file message; do
  check "$file is refused" run 1 "$tool" --compo "$file" made/over.compo
  check "saying $message" says "$message"
done <<'EOF2'
many.txt|many.txt:65535: more than 32767 composite sprites
parts.txt|parts.txt:32769: composite "big" has more than 32767 parts
long.txt|long.txt:1: the name is longer than 32767 bytes
longpart.txt|longpart.txt:2: the sprite name is longer than 32767 bytes
twice.txt|twice.txt:4: composite "hero" is also on line 1
EOF2
check "and nothing is written" test ! -e made/over.compo

head -c 20 made/s.sheet >cut.sheet
check "a cut sheet" run 1 "$tool" --info cut.sheet
check "is malformed, by name" says "Malformed ZELQ file: cut.sheet"

# What is not packed is said; the tool's own image is never packed; names with spaces are refused.
mkdir inside && cp pics/red.tga pics/blue.png inside/ && convert -size 4x4 xc:'#123456' inside/photo.jpg
mkdir inside/sub && : >inside/readme.md
check "packs a folder into itself" run 0 "$tool" inside inside/own.sheet
check "says the JPEG is skipped and why" says "zelq-sprites: skipped photo.jpg: JPEG is not read; convert it to PNG"
check "says what else is skipped" says "zelq-sprites: skipped readme.md: not a picture (*.png, *.bmp, *.tga)"
check "and the subfolder" says "zelq-sprites: skipped sub/: subfolders are not packed"
cp inside/own.png own-first.png
check "packs it again" run 0 "$tool" inside inside/own.sheet
check "its own image is not a sprite the second time" run 0 "$tool" --info inside/own.sheet
check "two sprites still" says "2 sprites" out
check "the same image again" cmp -s own-first.png inside/own.png
mkdir spaced && cp pics/red.tga "spaced/big rock.tga"
check "a picture whose name has a space" run 1 "$tool" spaced made/spaced.sheet
check "is refused, naming it" says "spaced/big rock.tga: a sprite's name cannot hold spaces"
check "help lists the formats" run 0 "$tool" --help
check "R5G6B5 among them" says "R5G6B5" out

# A big folder reports its progress.
mkdir many
for i in $(seq 1 250); do printf 'P3 1 1 255 %d 0 0\n' $((i % 256)) >"many/s$i.ppm"; done
mogrify -format png many/*.ppm && rm many/*.ppm
check "packs 250 pictures" run 0 "$tool" many made/many.sheet
check "telling its progress" says "read 200 of 250 pictures"
check "all of them" run 0 "$tool" --info made/many.sheet
check "listed" says "250 sprites" out
exit $fail
