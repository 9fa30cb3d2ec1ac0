#!/usr/bin/env bash
# The Debian package as a player meets it, on this machine (run as root, after a build):
#   the package is built and checked (lintian, desktop-file-validate), `cmake --install` is
#   staged with DESTDIR and another prefix, then the package is installed with dpkg (apt-get
#   fixes missing dependencies), a non-root player runs the installed game from their own folder
#   and it draws what the build tree draws, the tools are on the PATH, and the package is removed
#   leaving nothing but the player's saved state. The package is installed system-wide only
#   between those steps, and removed again if the script stops on the way.
# Usage: scripts/test-package.sh [BUILD_DIR]
set -uo pipefail
ROOT="$(cd "$(dirname "$0")/.." && pwd)"
BUILD="$(cd "${1:-$ROOT/build}" && pwd)"
HOME_DIR=/opt/velmora/skyfowl
STATE_DIR=/var/opt/velmora/skyfowl
PLAYER=nobody

[ "$(id -u)" = 0 ] || { echo "test-package: run as root (it installs the package)"; exit 1; }
if dpkg-query -W -f='${Status}' skyfowl 2>/dev/null | grep -q 'ok installed'; then
  echo "test-package: skyfowl is installed on this machine; remove it first"; exit 1
fi
tmp="$(mktemp -d /tmp/skyfowl-package.XXXXXX)"
chmod 755 "$tmp"
source "$ROOT/tests/support/shell/private_display.sh"
installed=no
cleanup() {
  [ "$installed" = yes ] && dpkg --purge skyfowl >/dev/null 2>&1
  kill $xvfb_pid $bus_pid 2>/dev/null
  rm -rf "$tmp"
}
trap cleanup EXIT
fail=0
check() { # check NAME CONDITION...
  local name="$1"; shift
  if "$@"; then echo "ok   $name"; else echo "FAIL $name"; fail=1; fi
}
shows() { # shows FILE CONDITION...: the condition, with the file's text when it fails
  local file="$1"; shift
  "$@" && return 0
  sed 's/^/  | /' "$file"; return 1
}
status() { dpkg-query -W -f='${db:Status-Abbrev}' skyfowl 2>/dev/null | tr -d ' '; }
private_display 24 || { echo "Xvfb did not start"; exit 1; }
export DISPLAY="$xvfb_display"
# No sound server is needed, and none is to be started for a player on the way.
printf 'autospawn = no\n' >"$tmp/pulse-client.conf"
export PULSE_CLIENTCONFIG="$tmp/pulse-client.conf"
private_bus || { echo "dbus-daemon did not start"; exit 1; }

# --- the package and its checks ---
rm -f "$BUILD"/skyfowl_*.deb
(cd "$BUILD" && cpack -G DEB) >"$tmp/cpack.log" 2>&1
deb="$(ls "$BUILD"/skyfowl_*.deb 2>/dev/null | head -1)"
check "package built" test -n "$deb"
[ -n "$deb" ] || { sed 's/^/  | /' "$tmp/cpack.log"; exit 1; }
lintian --fail-on error "$deb" >"$tmp/lintian.log" 2>&1
check "lintian: no errors" test $? = 0
grep '^E:' "$tmp/lintian.log" | sed 's/^/  | /'
dpkg-deb -x "$deb" "$tmp/deb"
check "desktop entry valid" desktop-file-validate "$tmp/deb/usr/share/applications/skyfowl.desktop"
check "library dependencies computed" bash -c "dpkg-deb -f '$deb' Depends | grep -q libqt5gui5"
check "no maintainer scripts" test -z "$(dpkg-deb --ctrl-tarfile "$deb" | tar -t | grep -E 'inst$|rm$')"
icons_ok=yes
for size in 16 24 32 48 64 128 256; do
  icon="$tmp/deb/usr/share/icons/hicolor/${size}x${size}/apps/skyfowl.png"
  [ "$(identify -format '%m %wx%h' "$icon" 2>/dev/null)" = "PNG ${size}x${size}" ] || { echo "  bad $icon"; icons_ok=no; }
done
check "hicolor icons, PNG in each size and SVG" test "$icons_ok" = yes -a -s "$tmp/deb/usr/share/icons/hicolor/scalable/apps/skyfowl.svg"
check "README, licence notes, manual page" test -s "$tmp/deb/usr/share/doc/skyfowl/README.md" \
  -a -s "$tmp/deb/usr/share/doc/skyfowl/copyright" -a -s "$tmp/deb/usr/share/man/man6/skyfowl.6.gz"
check "nothing for the writable state" test ! -e "$tmp/deb$STATE_DIR"

# --- cmake --install with DESTDIR and another prefix: the commands follow the prefix ---
DESTDIR="$tmp/stage" cmake --install "$BUILD" --prefix /usr/local >"$tmp/install.log" 2>&1
check "staged install" test $? = 0
check "skyfowl in PREFIX/games" test "$(readlink "$tmp/stage/usr/local/games/skyfowl")" = "$HOME_DIR/bin/skyfowl"
tools_ok=yes
for src in "$ROOT"/tools/*.cpp; do
  tool="$(basename "$src" .cpp)"
  [ -x "$tmp/stage$HOME_DIR/bin/$tool" ] && [ "$(readlink "$tmp/stage/usr/local/bin/$tool")" = "$HOME_DIR/bin/$tool" ] ||
    { echo "  missing $tool"; tools_ok=no; }
done
check "every tool in the game's bin, linked from PREFIX/bin" test "$tools_ok" = yes
check "game data and shaders" test -s "$tmp/stage$HOME_DIR/data/scripts/gamelogic.lua" -a -s "$tmp/stage$HOME_DIR/data/shaders/2d-sprite.fx"
check "menu entry under the prefix" test -s "$tmp/stage/usr/local/share/applications/skyfowl.desktop"
# A copy outside the build tree never borrows the source tree's demo game: without its data it
# names the data it misses.
if [ ! -e "$HOME_DIR" ]; then
  "$tmp/stage$HOME_DIR/bin/skyfowl" --window 64x64 --frames 1 --appdata "$tmp/stage-state" >"$tmp/out" 2>&1
  check "copy without its data: exit 1" test $? = 1
  check "copy without its data: names the installed data" shows "$tmp/out" grep -q "$HOME_DIR/data/" "$tmp/out"
fi

# --- what the build tree draws: the first level, resumed from the saved settings ---
run=(--window 400x240 --fixed-dt 0.02 --frames 60)
mkdir -p "$tmp/reference-state"
echo 'resumeLevel = "level1"' >"$tmp/reference-state/settings.lua"
"$BUILD/skyfowl" "${run[@]}" --data "$ROOT/data" --appdata "$tmp/reference-state" --screenshot "$tmp/reference.png" \
  >"$tmp/out" 2>&1
code=$?
check "build tree run" shows "$tmp/out" test $code = 0
colours="$(identify -format '%k' "$tmp/reference.png" 2>/dev/null)"
check "build tree run: the level is drawn (${colours:-no} colours)" test "${colours:-0}" -gt 8

# --- install: what existed before is remembered, so that removal can be checked ---
dpkg-deb -c "$deb" | awk '{ sub(/ -> .*/, ""); print substr($0, index($0, "./") + 1) }' | sed 's:/$::' |
  while read -r path; do [ -n "$path" ] && [ ! -e "$path" ] && [ ! -L "$path" ] && echo "$path"; done >"$tmp/new-paths"
existed_state=no; [ -e "$STATE_DIR" ] && existed_state=yes
installed=yes
if ! dpkg -i "$deb" >"$tmp/dpkg.log" 2>&1; then
  DEBIAN_FRONTEND=noninteractive apt-get install -f -y -q -o DPkg::Lock::Timeout=120 >>"$tmp/dpkg.log" 2>&1
fi
check "installed" shows "$tmp/dpkg.log" test "$(status)" = ii

# --- a player: not root, own home, the game started by name from their own folder ---
home="$tmp/player"
mkdir -p "$home/.local/share/velmora/skyfowl" "$home/runtime"
echo 'resumeLevel = "level1"' >"$home/.local/share/velmora/skyfowl/settings.lua"
echo 'print(1/3, #arg)' >"$home/third.lua"
chmod 700 "$home/runtime"
chown -R "$PLAYER" "$home"
# The seed stays root's: a saved file owned by the player is one the game wrote.
chown root "$home/.local/share/velmora/skyfowl/settings.lua"
as_player() {
  (cd "$home" && setpriv --reuid="$PLAYER" --regid="$(id -g "$PLAYER")" --clear-groups \
    env -i HOME="$home" USER="$PLAYER" DISPLAY="$DISPLAY" XDG_RUNTIME_DIR="$home/runtime" \
    PULSE_CLIENTCONFIG="$PULSE_CLIENTCONFIG" PATH=/usr/local/bin:/usr/bin:/bin:/usr/local/games:/usr/games "$@")
}
check "skyfowl on the player's PATH" test "$(as_player sh -c 'command -v skyfowl')" = /usr/games/skyfowl
check "the menu entry's command" grep -qx 'Exec=skyfowl' /usr/share/applications/skyfowl.desktop
as_player dbus-run-session -- skyfowl "${run[@]}" --screenshot "$home/shot.png" >"$tmp/out" 2>&1
code=$?
check "player run: exit 0" shows "$tmp/out" test $code = 0
check "player run: one line on the state folder" shows "$tmp/out" test "$(grep -c -x -F \
  "skyfowl: cannot write to $STATE_DIR, keeping data in $home/.local/share/velmora/skyfowl" "$tmp/out")" = 1
differing="$(compare -metric AE "$tmp/reference.png" "$home/shot.png" null: 2>&1 | awk '{printf "%d", $1}')"
check "player run draws what the build tree draws ($differing pixels differ)" test "${differing:-1}" = 0
check "player's state saved in their XDG folder" test "$(stat -c %U "$home/.local/share/velmora/skyfowl/settings.lua")" = "$PLAYER"
[ "$existed_state" = no ] && check "no shared state folder made" test ! -e "$STATE_DIR"
check "zelq-lua from the PATH" test "$(as_player zelq-lua third.lua x 2>&1)" = "$(printf '0.333333\t1')"

# --- removal: nothing of the package is left, the player's state stays ---
apt-get remove -y -q -o DPkg::Lock::Timeout=120 skyfowl >"$tmp/dpkg.log" 2>&1
check "removed" shows "$tmp/dpkg.log" test "$(status)" = un -o -z "$(status)"
installed=no
left="$(while read -r path; do [ -e "$path" ] || [ -L "$path" ] && echo "$path"; done <"$tmp/new-paths")"
echo "$left" >"$tmp/left"
check "nothing of it left" shows "$tmp/left" test -z "$left" -a -s "$tmp/new-paths"
check "the player's state kept" test -s "$home/.local/share/velmora/skyfowl/settings.lua"
exit $fail
