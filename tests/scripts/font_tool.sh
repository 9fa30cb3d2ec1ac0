#!/usr/bin/env bash
# The content tool build/zelq-font as a game maker uses it: mistakes on the command line and in
# the files given, each reported in one line with the file that has it, and nothing overwritten.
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
exit $fail
