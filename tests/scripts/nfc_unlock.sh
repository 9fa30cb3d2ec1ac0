#!/usr/bin/env bash
# NFC unlocking between real game processes through zelq-nfc: a tag held to one game is
# recorded once, two games touching record each other's identifier, datagrams are read five
# per notification, and what other users or peers send cannot harm the saved settings.
# Usage: nfc_unlock.sh BUILD_DIR SOURCE_DIR   (under scripts/test-services.sh)
source "$(dirname "$0")/../support/shell/on_display.sh" "$@"
declare -A pid
stop_games() { local g; for g in "${!pid[@]}"; do kill -9 "${pid[$g]}" 2>/dev/null; done; }
trap 'stop_games; cleanup' EXIT

data="$tmp/data"
game_data "$data"
# Each game logs what the unlocking rule tells its scripts, and ends when its quit file appears.
cat >"$data/scripts/gamelogic.lua" <<'EOF_LUA'
allowNFCUnlock = true
local logFile = os.getenv("GAME_LOG")
local quitFile = os.getenv("GAME_QUIT")
local retryFile = os.getenv("GAME_RETRY_NFC")
local function log(text)
  local f = io.open(logFile, "a"); f:write(text, "\n"); f:close()
end
function updateValues() toggleNFC(true) end
function createStartUpAssets() end
function removeBlocks() end
function gamePaused() end
function gameResumed() end
function checkNFCStatus() log("check") end
function unlockNFCLevels(new)
  log("unlock " .. tostring(new))
  if os.getenv("GAME_FAIL_UNLOCK") then error("no levels to unlock") end
end
function update(dt)
  local f = io.open(quitFile)
  if f then f:close(); requestExit() end
  -- Switching NFC on again, as a settings screen would.
  f = retryFile and io.open(retryFile)
  if f then f:close(); os.remove(retryFile); toggleNFC(true) end
end
function calculatePlaytime() end
EOF_LUA

nfc="$tmp/nfc"
export SKYFOWL_NFC_DIR="$nfc"
zelq_nfc() { "$BUILD/zelq-nfc" "$@" --dir "$nfc"; }

# start_game NAME ADDRESS: runs a game with its own writable folder, log and quit file.
start_game() {
  rm -f "$tmp/$1.quit"
  : >>"$tmp/$1.log"
  SKYFOWL_NFC_ADDRESS="$2" GAME_LOG="$tmp/$1.log" GAME_QUIT="$tmp/$1.quit" \
    "$BUILD/skyfowl" --window 160x120 --fixed-dt 0.02 --frames 1000000 --data "$data" --appdata "$tmp/$1" \
    >"$tmp/$1.out" 2>&1 &
  pid[$1]=$!
}
# wait_until SECONDS COMMAND...: polls until the command succeeds.
wait_until() {
  local limit=$(($1 * 10)) i; shift
  for ((i = 0; i < limit; ++i)); do "$@" && return 0; sleep 0.1; done
  return 1
}
listed() { zelq_nfc list | grep -qx "$1"; }
log_lines() { wc -l <"$tmp/$1.log"; }
# log_since NAME LINE: the game's log from line LINE on, joined with ", ".
log_since() { tail -n +"$2" "$tmp/$1.log" | paste -sd, | sed 's/,/, /g'; }
has_lines() { [ "$(log_lines "$1")" -ge "$2" ]; }
setting() { saved "$tmp/$1/settings.lua" "$2"; }

A=001122334455
B=aabbccddeeff
start_game a 00:11:22:33:44:55
start_game b AA:BB:CC:DD:EE:FF
check "both games are present" wait_until 20 eval 'listed $A && listed $B'
check "list: addresses in order, lower case" test "$(zelq_nfc list | paste -sd' ')" = "$A $B"

# A tag held to one game: its UID stored as text, and the scripts hear it is new.
zelq_nfc tag 04a2ff --to 00:11:22:33:44:55
check "tag: exit 0" test $? = 0
check "tag: reported" wait_until 10 has_lines a 2
check "tag: checked, then new" test "$(log_since a 1)" = "check, unlock true"
check "tag: stored as 04:A2:FF" test "$(setting a 't.NFC[1]')" = "04:A2:FF"
check "tag: only to that game" test "$(log_lines b)" = 0

# The same tag again: used before, nothing saved.
rm "$tmp/a/settings.lua"
zelq_nfc tag 04:A2:FF --to $A
check "same tag: reported" wait_until 10 has_lines a 4
check "same tag: used before" test "$(log_since a 3)" = "check, unlock false"
check "same tag: nothing saved" test ! -e "$tmp/a/settings.lua"

# Two games touching: each stores the other's identifier, and neither reports a tag UID.
zelq_nfc touch $A $B
check "touch: exit 0" test $? = 0
check "touch: both reported" wait_until 10 eval 'has_lines a 6 && has_lines b 2'
check "touch: a hears one new identifier" test "$(log_since a 5)" = "check, unlock true"
check "touch: b hears one new identifier" test "$(log_since b 1)" = "check, unlock true"
check "touch: a stored b's identifier" test "$(setting a 't.NFC[2] .. #t.NFC')" = "${B}2"
check "touch: b stored a's identifier" test "$(setting b 't.NFC[1] .. #t.NFC')" = "${A}1"

# Six datagrams waiting at once: five are read now, the sixth with the next one to arrive.
before=$(log_lines a)
kill -STOP ${pid[a]}
zelq_nfc send $A QXLinkNFCid1 QXLinkNFCid2 QXLinkNFCid3 QXLinkNFCid4 QXLinkNFCid5 QXLinkNFCid6
kill -CONT ${pid[a]}
check "six datagrams: five read" wait_until 10 has_lines a $((before + 10))
sleep 1
check "six datagrams: the sixth waits" test "$(log_lines a)" = $((before + 10))
check "six datagrams: prefix removed" test "$(setting a 't.NFC[3] .. t.NFC[7]')" = "id1id5"
zelq_nfc send $A id7
check "six datagrams: the sixth with the next" wait_until 10 has_lines a $((before + 14))
check "six datagrams: in order" test "$(setting a 't.NFC[8] .. t.NFC[9] .. #t.NFC')" = "id6id79"

# What a peer sends cannot make an identifier that is too long, holds control bytes or breaks
# the saved Lua; a plain odd text is kept as it is.
long="$(printf 'x%.0s' $(seq 65))"
odd='q"\]]--'$'\xc3\xa9'
before=$(log_lines a)
zelq_nfc send $A "$long" "QXLinkNFCa"$'\n'"b" $'\x01' "$odd"
check "bad identifiers: only the odd one is heard" wait_until 10 has_lines a $((before + 2))
sleep 0.5
check "bad identifiers: ignored" test "$(log_since a $((before + 1)))" = "check, unlock true"
check "bad identifiers: settings.lua loads, the odd text kept" test "$(setting a 't.NFC[10] == [==['"$odd"']==] and #t.NFC')" = 10

# Six tags held at once to a game too busy to read (stopped): its socket's queue (10 deep)
# cannot take all twelve messages, so the tool waits; every tag is heard, and each can be
# presented again.
before=$(log_lines a)
kill -STOP ${pid[a]}
tools=()
for t in 51 52 53 54 55 56; do zelq_nfc tag $t --to $A 2>"$tmp/busy$t.err" & tools+=($!); done
sleep 1
kill -CONT ${pid[a]}
codes=""
for p in "${tools[@]}"; do wait "$p"; codes+="$?"; done
check "busy game: every tool exits 0" test "$codes" = 000000
check "busy game: six tags heard" wait_until 10 has_lines a $((before + 12))
for t in 51 52 53 54 55 56; do
  before=$(log_lines a)
  zelq_nfc tag $t --to $A
  check "busy game: tag $t presented again is heard" wait_until 10 has_lines a $((before + 2))
  check "busy game: tag $t used before" test "$(log_since a $((before + 1)))" = "check, unlock false"
done
# A game that stays busy: the tool gives up after its wait, with a message and exit 1.
before=$(log_lines a)
kill -STOP ${pid[a]}
zelq_nfc send $A f1 f2 f3 f4 f5 f6 f7 f8 f9 f10
zelq_nfc tag 5f --to $A 2>"$tmp/stuck.err"
code=$?
kill -CONT ${pid[a]}
check "stuck game: exit 1" test $code = 1
check "stuck game: says so" grep -q "zelq-nfc: the game $A did not take the tag" "$tmp/stuck.err"
check "stuck game: five of the datagrams heard afterwards" wait_until 10 has_lines a $((before + 10))
nfc_count=$(setting a '#t.NFC')

# Other users (as root: nobody). Only the folder owner's datagrams are accepted; zelq-nfc
# sends nothing into another user's folder, which could hold a socket posing as a game; with
# XDG_RUNTIME_DIR unset, the games and the tool meet in the user's own cache folder.
# (Debian's python3: a python3 under root's home is not for nobody.)
other() { setpriv --reuid=65534 --regid=65534 --clear-groups "$@"; }
if [ "$(id -u)" = 0 ] && command -v setpriv >/dev/null; then
  # A socket of nobody's in a folder of nobody's, with a game's address: what arrives is kept.
  cat >"$tmp/listen.py" <<'EOF_PY'
import os, socket, sys
s = socket.socket(socket.AF_UNIX, socket.SOCK_DGRAM)
s.bind(sys.argv[1])
os.chmod(sys.argv[1], 0o666)
open(sys.argv[2] + ".ready", "w").close()
s.settimeout(30)
try:
    data = s.recv(4096)
    open(sys.argv[2], "wb").write(data)
except socket.timeout:
    pass
EOF_PY
  chmod 0711 "$tmp"
  install -d -o 65534 -g 65534 -m 0755 "$tmp/evil"
  other /usr/bin/python3 "$tmp/listen.py" "$tmp/evil/$A" "$tmp/evil/got" &
  evil_pid=$!
  check "other user's folder: nobody listens in it" wait_until 10 test -e "$tmp/evil/got.ready"
  "$BUILD/zelq-nfc" tag 0b:ad --to $A --dir "$tmp/evil" 2>"$tmp/evil.err"
  check "other user's folder: the tool refuses, exit 1" test $? = 1
  check "other user's folder: says why" grep -q "is not a directory of this user's" "$tmp/evil.err"
  sleep 0.3
  check "other user's folder: nothing sent" test ! -e "$tmp/evil/got"
  kill $evil_pid 2>/dev/null; wait $evil_pid 2>/dev/null

  # The owner's game drops what another user sends into its folder (the message as the tool
  # makes it, captured from a folder of root's and replayed by nobody).
  mkdir -m 0700 "$tmp/capture"
  python3 "$tmp/listen.py" "$tmp/capture/$A" "$tmp/capture/tag" &
  wait_until 10 test -e "$tmp/capture/tag.ready"
  "$BUILD/zelq-nfc" tag 0b:ad --to $A --dir "$tmp/capture"
  wait $!
  chmod 0711 "$nfc" "$tmp/capture"
  chmod 0644 "$tmp/capture/tag"
  chmod 0666 "$nfc/$A"
  before=$(log_lines a)
  other /usr/bin/python3 -c 'import socket, sys; socket.socket(socket.AF_UNIX, socket.SOCK_DGRAM).sendto(open(sys.argv[1], "rb").read(), sys.argv[2])' \
    "$tmp/capture/tag" "$nfc/$A" 2>"$tmp/other.err"
  check "other user: could send into the folder" test $? = 0
  [ $fail = 0 ] || { ls -la "$tmp/capture" "$nfc"; cat "$tmp/other.err"; }
  zelq_nfc tag 60:0d --to $A
  check "other user: the owner's tag heard" wait_until 10 has_lines a $((before + 2))
  sleep 0.5
  check "other user: ignored" test "$(setting a 't.NFC[#t.NFC] .. #t.NFC')" = "60:0D$((nfc_count + 1))"
  chmod 0700 "$tmp" "$nfc"
else
  echo "skip other user: needs root and setpriv"
fi

# Without XDG_RUNTIME_DIR (and SKYFOWL_NFC_DIR), a game and the tool meet in the home's cache.
mkdir -p "$tmp/home"
SKYFOWL_NFC_DIR= XDG_RUNTIME_DIR= XDG_CACHE_HOME= HOME="$tmp/home" start_game d 0d0d0d0d0d0d
home_nfc() { SKYFOWL_NFC_DIR= XDG_RUNTIME_DIR= XDG_CACHE_HOME= HOME="$tmp/home" "$BUILD/zelq-nfc" "$@"; }
check "no runtime folder: the game is in the home's cache" wait_until 20 eval 'home_nfc list | grep -qx 0d0d0d0d0d0d'
check "no runtime folder: a private folder" test "$(stat -c %a "$tmp/home/.cache/skyfowl-nfc")" = 700
home_nfc tag 0d --to 0d0d0d0d0d0d
check "no runtime folder: the tag heard" wait_until 10 has_lines d 2
touch "$tmp/d.quit"; wait ${pid[d]}; unset 'pid[d]'

# A folder others may write in: NFC stays off with a message; switched on again once the
# folder is fixed, it starts.
mkdir -m 0777 "$tmp/open"
SKYFOWL_NFC_DIR="$tmp/open" GAME_RETRY_NFC="$tmp/e.retry" start_game e 0e0e0e0e0e0e
check "unsafe folder: NFC is off, says why" wait_until 20 grep -q "NFC is off: .*only this user can write" "$tmp/e.out"
chmod 0700 "$tmp/open"
touch "$tmp/e.retry"
check "unsafe folder: toggleNFC(true) again starts it" wait_until 20 eval '"$BUILD/zelq-nfc" list --dir "$tmp/open" | grep -qx 0e0e0e0e0e0e'
touch "$tmp/e.quit"; wait ${pid[e]}; unset 'pid[e]'

# A killed game leaves its socket behind; a new game with that address starts all the same.
kill -9 ${pid[b]}
wait ${pid[b]} 2>/dev/null
unset 'pid[b]'
check "killed game: socket left behind" test -S "$nfc/$B"
check "killed game: not listed" test "$(zelq_nfc list)" = "$A"
zelq_nfc touch $A $B 2>"$tmp/touch.err"
check "touch with a game not there: exit 1" test $? = 1
check "touch with a game not there: one line" test "$(wc -l <"$tmp/touch.err")" = 1
start_game b $B
check "killed game: a new one is present" wait_until 20 listed $B
printf 'ndef-text' >"$tmp/message.ndef"
zelq_nfc tag 77 --to $B --ndef "$tmp/message.ndef"
check "killed game: the new one hears a tag and its message" wait_until 10 has_lines b 6
check "tag with a message: both stored" test "$(setting b 't.NFC[2] .. t.NFC[3]')" = "77ndef-text"

# A tag held to every game, then the games end: saved, and gone from the folder.
a_before=$(log_lines a)
zelq_nfc tag 01:02:03:04
check "tag to all: both reported" wait_until 10 eval 'has_lines a $((a_before + 2)) && has_lines b 8'
touch "$tmp/a.quit" "$tmp/b.quit"
for g in a b; do
  wait ${pid[$g]}
  check "$g: ends normally" test $? = 0
  unset "pid[$g]"
done
check "ended: tag saved by both" test "$(setting a 't.NFC[#t.NFC]')$(setting b 't.NFC[4]')" = "01:02:03:0401:02:03:04"
check "ended: folder empty" test -z "$(ls -A "$nfc")"
check "ended: no game output" test ! -s "$tmp/a.out" -a ! -s "$tmp/b.out"
zelq_nfc tag 01 2>"$tmp/none.err"
check "no game: exit 1" test $? = 1
zelq_nfc tag 01 --to $A 2>"$tmp/none.err"
check "tag to a game not there: exit 1, one line" test $? = 1 -a "$(wc -l <"$tmp/none.err")" = 1
# Bad command lines: exit 2 and one line.
while IFS='|' read -r name args; do
  # shellcheck disable=SC2086
  "$BUILD/zelq-nfc" $args >"$tmp/cli.out" 2>&1
  check "command line: $name" test $? = 2 -a "$(wc -l <"$tmp/cli.out")" = 1
done <<'CASES'
no command|
unknown command|frob
bad UID|tag 0x1
UID too long|tag 0102030405060708091011
bad address|touch 001122334455 00112233445g
one address to touch|touch 001122334455
--to with list|list --to 001122334455
option without value|list --dir
unknown option|list --quiet
nothing to send|send 001122334455
CASES
"$BUILD/zelq-nfc" --help >"$tmp/help.out"
check "help: exit 0" test $? = 0 -a -s "$tmp/help.out"
# An error of the scripts in the unlocking rule ends the game as one in a frame does: the error
# once, shown in the window until Escape, exit 1, the identifier saved.
GAME_FAIL_UNLOCK=1 start_game c 0c0c0c0c0c0c
check "failing scripts: present" wait_until 20 listed 0c0c0c0c0c0c
zelq_nfc send 0c0c0c0c0c0c QXLinkNFCboom
check "failing scripts: told" wait_until 20 grep -q "^EXCEPTION: " "$tmp/c.out"
window="$(timeout 20 xdotool search --sync --onlyvisible --pid "${pid[c]}" 2>/dev/null | head -1)"
xdotool windowfocus --sync "$window" key Escape 2>/dev/null
wait ${pid[c]}
check "failing scripts: exit 1" test $? = 1
unset 'pid[c]'
check "failing scripts: reported once" test "$(grep -c "^EXCEPTION: " "$tmp/c.out")" = 1
check "failing scripts: the error" grep -q "^EXCEPTION: .*no levels to unlock" "$tmp/c.out"
check "failing scripts: identifier saved" test "$(setting c 't.NFC[1]')" = boom

[ $fail = 0 ] || for g in a b c; do echo "--- $g log:"; cat "$tmp/$g.log"; cat "$tmp/$g.out"; done

exit $fail
