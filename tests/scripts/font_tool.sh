#!/usr/bin/env bash
# The content tool build/zelq-font as a game maker uses it: mistakes on the command line and in
# the files given, each reported in one line with the file that has it, and nothing overwritten;
# and the content tools telling each other's files apart.
# Usage: font_tool.sh BUILD_DIR SOURCE_DIR
source "$(dirname "$0")/../support/shell/tool_test.sh" "$@"
tool="$BUILD/zelq-font"
ttf=/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf
says() { grep -qF "$1" "${2:-err}" || { echo "  ${2:-err} lacks: $1"; sed 's/^/  | /' "${2:-err}"; return 1; }; }

check "help" run 0 "$tool" --help
mkdir made
check "makes a font" run 0 "$tool" --size 12 --range 0x41-0x44 "$ttf" made/title.font
check "beside its image" test -s made/title.png
cp made/title.png before.png

# OUT named like the image it would write: the font file would replace its own picture.
check "an OUT named *.png is refused" run 2 "$tool" --size 12 --range 0x41-0x44 "$ttf" made/title.png
check "saying why" says "made/title.png would be both the font file and its image"
check "the picture is kept" cmp -s before.png made/title.png
check "as is --image naming OUT" run 2 "$tool" --size 12 --range 0x41 --image t.font "$ttf" made/t.font
check "nothing written" test ! -e made/t.font

# Characters the font lacks are told in one line, however many.
check "a range the font mostly lacks" run 0 "$tool" --size 12 --range 0x41-0xFFFF "$ttf" made/wide.font
check "is one warning line" test "$(grep -c 'has no glyph' err)" = 1
check "with the count and the first ones" says "has no glyph for"
grep -q "no glyph for [0-9]* characters (U+[0-9A-F]*, U+[0-9A-F]*, U+[0-9A-F]*, U+[0-9A-F]*, U+[0-9A-F]*, ...)" err
check "listed by code point" test $? = 0

# Each content tool tells the other tools' files by their chunk tags (or picture signature).
printf 'id,en_EN\nA,a\n' >t.csv
"$BUILD/zelq-texts" t.csv made/TEXTS.texts
while IFS='|' read -r command message; do
  check "$command: exit 1" run 1 $command
  check "$command: says what the file is" says "$message"
  check "$command: in one line" test "$(wc -l <err)" = 1
done <<EOF2
$BUILD/zelq-texts --info made/title.font|made/title.font is a font, not a texts file
$BUILD/zelq-texts --dump made/title.png|made/title.png is a PNG picture, not a texts file
$BUILD/zelq-sprites --info made/TEXTS.texts|made/TEXTS.texts is a texts file, not a sprite sheet or composite sprite set
$BUILD/zelq-sprites --info made/title.png|made/title.png is a PNG picture, not a sprite sheet
$tool --info made/TEXTS.texts|made/TEXTS.texts is a texts file, not a font file
EOF2
check "wrong usage is one line" run 2 "$tool" --size
check "pointing to --help" says "see --help"
check "in one line" test "$(wc -l <err)" = 1
exit $fail
