#!/usr/bin/env bash
# The script runner build/zelq-lua: its help, wrong usage in one line, a script run with its
# arguments, and a failing script reported as the game reports it.
# Usage: lua_tool.sh BUILD_DIR SOURCE_DIR
source "$(dirname "$0")/../support/shell/tool_test.sh" "$@"
tool="$BUILD/zelq-lua"

check "help" run 0 "$tool" --help
check "help tells the usage" grep -q "Usage: zelq-lua FILE.lua" out
check "no script is wrong usage" run 2 "$tool"
check "in one line" test "$(wc -l <err)" = 1
printf 'print(arg[1], ..., 1/3)\n' >a.lua
check "runs a script" run 0 "$tool" a.lua x
check "with its arguments and float numbers" test "$(cat out)" = "$(printf 'x\tx\t0.333333')"
printf 'error("no")\n' >b.lua
check "a failing script" run 1 "$tool" b.lua
check "says EXCEPTION" grep -q "EXCEPTION: .*no" out
exit $fail
