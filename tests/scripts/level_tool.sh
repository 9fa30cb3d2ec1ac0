#!/usr/bin/env bash
# The content tool build/zelq-level as a level maker uses it: encrypt levels for serving,
# decrypt served or cached bodies to check them; broken and hostile levels are refused.
# Usage: level_tool.sh BUILD_DIR SOURCE_DIR
source "$(dirname "$0")/../support/shell/tool_test.sh" "$@"
tool="$BUILD/zelq-level"
not_same_start() { ! cmp -s -n 8 "$1" "$2" || [ ! -s "$2" ]; }
says() { grep -qF "$1" err || { echo "  stderr lacks: $1"; sed 's/^/  | /' err; return 1; }; }

check "help" run 0 "$tool" --help
check "help names both commands" grep -q "zelq-level encrypt LEVEL.lua OUT" out
check "no arguments is wrong usage" run 2 "$tool"
check "a missing output is wrong usage" run 2 "$tool" encrypt level.lua

# Levels of lengths around the block size, and a larger one, go through both ways unchanged.
printf 'theme = "snow"\n' >a.lua                                   # 15 bytes
printf 'theme = "snowy"\n' >b.lua                                  # 16 bytes
printf 'world = {}\ntheme = "a"\n' >c.lua
{ echo 'world = {'; for i in $(seq 1 300); do echo "  [\"box$i\"] = {x = $i, y = -$i.5, name = \"box$i\", definition = \"wood\"},"; done; echo '}'; } >d.lua
: >e.lua                                                           # empty: still a level
for f in a b c d e; do
  check "$f: encrypts" run 0 "$tool" encrypt $f.lua $f.body
  size=$(stat -c %s $f.body); plain=$(stat -c %s $f.lua)
  check "$f: whole blocks with padding" test $((size % 16)) = 0 -a $size -gt $plain -a $size -le $((plain + 16))
  check "$f: not the plain text" not_same_start $f.body $f.lua
  check "$f: decrypts to stdout" run 0 "$tool" decrypt $f.body
  check "$f: same text" cmp -s out $f.lua
  check "$f: decrypts to a file" run 0 "$tool" decrypt $f.body $f.out
  check "$f: same file" cmp -s $f.out $f.lua
done

# Broken or hostile levels are never encrypted, and the message names the file.
printf 'world = {' >broken.lua
printf 'while true do end' >loop.lua
printf 'local s = "x" while true do s = s .. s end' >grow.lua
printf 'os.execute("touch %s/pwned")' "$tmp" >reach.lua
for case in "broken:Error while compiling Lua" "loop:ran over 10000000 instructions" \
            "grow:bytes of memory" "reach:attempt to index global 'os'"; do
  f="${case%%:*}"
  check "$f: refused" run 1 "$tool" encrypt $f.lua $f.body
  check "$f: message names the level and says why" says "zelq-level: Level $f.lua: "
  check "$f: says why" says "${case#*:}"
  check "$f: no output left" test ! -e $f.body
done
check "reach: nothing ran outside" test ! -e pwned

# Bodies that are not encrypted levels.
check "plain text body refused" run 1 "$tool" decrypt a.lua
check "plain text body: why" says "size is not a positive multiple of 16"
head -c $(( $(stat -c %s d.body) - 16 )) d.body >cut.body
check "body cut by a block refused" run 1 "$tool" decrypt cut.body
cp d.body flipped.body; printf '\x55' | dd of=flipped.body bs=1 seek=$(( $(stat -c %s d.body) - 20 )) conv=notrunc 2>/dev/null
check "damaged body refused" run 1 "$tool" decrypt flipped.body
check "missing body" run 1 "$tool" decrypt nothing.body
check "missing body: message" says "Failed to open nothing.body"

# Checking without encrypting: every file, a syntax error under the file's own name, and a
# warning for top-level keys the game never reads.
printf 'world = {}\nwrld = {}\n' >typo.lua
check "check: good levels" run 0 "$tool" check a.lua c.lua d.lua
check "check: each is ok" grep -q "^d.lua: ok$" out
check "check: a key the game never reads" run 0 "$tool" check typo.lua
check "check: is a warning" says "warning: typo.lua: the game never reads the key wrld"
check "check: a broken level among good ones" run 1 "$tool" check a.lua broken.lua c.lua
check "check: names the file in the Lua error" says '[string "broken.lua"]:1:'
check "check: the others are still checked" grep -q "^c.lua: ok$" out
check "check: needs a file" run 2 "$tool" check
check "check: a one-line error" test "$(wc -l <err)" = 1
exit $fail
