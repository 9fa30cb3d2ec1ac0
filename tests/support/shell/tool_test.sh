# Sourced by the shell tests of the content tools, with the test's arguments BUILD_DIR
# SOURCE_DIR: sets $BUILD, works in a temporary folder (gone when the test ends), and defines
# check() and run().
set -uo pipefail
BUILD="$(cd "$1" && pwd)"
tmp="$(mktemp -d)"
trap 'rm -rf "$tmp"' EXIT
cd "$tmp"
fail=0
check() { # check NAME CONDITION...
  local name="$1"; shift
  if "$@"; then echo "ok   $name"; else echo "FAIL $name"; fail=1; fi
}
run() { # run EXPECTED_CODE ARGS... ; output in out, err
  local want="$1"; shift
  "$@" >out 2>err
  local code=$?
  [ "$code" = "$want" ] || { echo "  exit $code, want $want: $*"; sed 's/^/  | /' out err; return 1; }
}
