#!/usr/bin/env bash
# Daily levels as a game maker serves them: tools/level-server's command line, and the game
# program downloading a level from it, loading it, and finding it in its cache on the next
# run with the server gone; quitting while a download hangs on a silent server is prompt.
# Usage: level_download.sh BUILD_DIR SOURCE_DIR   (under scripts/test-services.sh)
source "$(dirname "$0")/../support/shell/on_display.sh" "$@"
server="$SOURCE/tools/level-server"
pids=()
trap 'for p in "${pids[@]}"; do kill "$p" 2>/dev/null; done; cleanup' EXIT
run() { # run EXPECTED_CODE ARGS... ; output in $tmp/out, $tmp/err
  local want="$1"; shift
  "$@" >"$tmp/out" 2>"$tmp/err"
  local code=$?
  [ "$code" = "$want" ] || { echo "  exit $code, want $want: $*"; sed 's/^/  | /' "$tmp/out" "$tmp/err"; return 1; }
}
says() { grep -qF -- "$1" "$2" || { echo "  $2 lacks: $1"; sed 's/^/  | /' "$2"; return 1; }; }

# ---- the server's command line ----
mkdir -p "$tmp/levels" "$tmp/broken"
printf 'theme = "snow"\nworld = {box1 = {x = 1.5, y = -2, angle = 0, name = "box1", definition = "wood"}}\n' \
  >"$tmp/levels/2024-05-01.lua"
"$BUILD/zelq-level" encrypt "$tmp/levels/2024-05-01.lua" "$tmp/levels/2024-05-03.body"
printf 'world = {' >"$tmp/broken/2024-05-02.lua"
check "help" run 0 "$server" --help
check "help says how the game is pointed at it" says "levelURLbase" "$tmp/out"
check "no folder is wrong usage" run 2 "$server"
check "a folder that is not there" run 1 "$server" "$tmp/none"
check "a folder that is not there: message" says "$tmp/none is not a folder" "$tmp/err"
check "check of good levels" run 0 "$server" --tool "$BUILD/zelq-level" --check "$tmp/levels"
check "check lists each level" says "2024-05-01.lua: 112 bytes" "$tmp/out"
check "check of a broken level fails" run 1 "$server" --tool "$BUILD/zelq-level" --check "$tmp/broken"
check "check names the broken level and why" says "2024-05-02.lua: zelq-level: Level $tmp/broken/2024-05-02.lua: Error" "$tmp/err"
# Bodies are decrypted and checked too, and names the game never asks for are reported.
mkdir -p "$tmp/odd"
head -c 64 /dev/urandom >"$tmp/odd/2024-05-04.body"
cp "$tmp/levels/2024-05-01.lua" "$tmp/odd/2024.05.01.lua"
cp "$tmp/levels/2024-05-03.body" "$tmp/odd/2024-05-03.body"
cp "$tmp/levels/2024-05-01.lua" "$tmp/odd/2024-05-03.lua"
check "check of a random body fails" run 1 "$server" --tool "$BUILD/zelq-level" --check "$tmp/odd"
check "check names the random body" says "2024-05-04.body: zelq-level: Level $tmp/odd/2024-05-04.body" "$tmp/err"
check "check names a date the game refuses" says "2024.05.01.lua: 2024.05.01 is not a date the game asks for (YYYY-MM-DD)" "$tmp/err"
check "check says which of a body and a level is served" says "2024-05-03.lua: not served: 2024-05-03.body is" "$tmp/err"

# start_server FOLDER ARGS...: sets $port
start_server() {
  local folder="$1"; shift
  "$server" --port 0 --quiet --tool "$BUILD/zelq-level" "$@" "$folder" >"$tmp/server.out" 2>"$tmp/server.err" &
  server_pid=$!
  pids+=("$server_pid")
  for _ in $(seq 1 100); do
    port=$(grep -o '127.0.0.1:[0-9]*' "$tmp/server.out" | cut -d: -f2)
    [ -n "$port" ] && return 0
    sleep 0.1
  done
  echo "  level-server did not start"; cat "$tmp/server.err"; return 1
}
get() { # get PATH OUT: the body to OUT, prints the status code
  python3 - "http://127.0.0.1:$port$1" "$2" <<'EOF'
import sys, urllib.request, urllib.error
try:
    with urllib.request.urlopen(sys.argv[1], timeout=10) as r:
        code, body = r.status, r.read()
except urllib.error.HTTPError as e:
    code, body = e.code, e.read()
open(sys.argv[2], "wb").write(body)
print(code)
EOF
}

cp "$tmp/levels/2024-05-01.lua" "$tmp/levels/2024-05-20.lua"
start_server "$tmp/levels" --today 2024-05-03 --request-log "$tmp/requests.log"
check "level of a date" test "$(get '/daily?date=2024-05-01&version=1.1.1&uid=ab12' "$tmp/index")" = 200
check "level of a date: its url and fields" grep -qE \
  "^url,http://127.0.0.1:$port/levels/2024-05-01.body,today,2024-05-03,seconds-to-next,[0-9]+,uid,ab12$" "$tmp/index"
check "a new player gets a uid" test "$(get '/daily?date=2024-05-03&version=1.1.1' "$tmp/index")" = 200
check "a new player gets a uid: 16 hex digits" grep -qE ',uid,[0-9a-f]{16}$' "$tmp/index"
check "no level for a date" test "$(get '/daily?date=2024-05-09&version=1.1.1' "$tmp/index")" = 200
check "no level for a date: error pairs" grep -qE \
  '^error,1,error-message,No level for 2024-05-09,today,2024-05-03,seconds-to-next,[0-9]+$' "$tmp/index"
check "a date that is no file name" test "$(get '/daily?date=..%2Fx&version=1.1.1' "$tmp/index")" = 200
check "a date that is no file name: error 2" grep -q '^error,2,error-message,Bad date,' "$tmp/index"
check "served level" test "$(get /levels/2024-05-01.body "$tmp/body")" = 200
check "served level decrypts to the level" run 0 "$BUILD/zelq-level" decrypt "$tmp/body"
check "served level decrypts to the level: same text" cmp -s "$tmp/out" "$tmp/levels/2024-05-01.lua"
check "a made body is served as it is" test "$(get /levels/2024-05-03.body "$tmp/body3")" = 200
check "a made body is served as it is: same bytes" cmp -s "$tmp/body3" "$tmp/levels/2024-05-03.body"
check "unknown level" test "$(get /levels/2024-05-09.body "$tmp/x")" = 404
check "a future day's level is not told" test "$(get '/daily?date=2024-05-20&version=1.1.1' "$tmp/index")" = 200
check "a future day's level is not told: no level" grep -q '^error,1,error-message,No level for 2024-05-20,' "$tmp/index"
check "a future day's level is not served" test "$(get /levels/2024-05-20.body "$tmp/x")" = 404
check "unknown path" test "$(get /other "$tmp/x")" = 404
check "request log has the request line and headers" says "GET /levels/2024-05-01.body HTTP/1.1" "$tmp/requests.log"

# A level that cannot be encrypted is said when the server starts, and then is no level.
kill "$server_pid"; wait "$server_pid" 2>/dev/null
start_server "$tmp/broken" --today 2024-05-03
for _ in $(seq 1 50); do grep -q "2024-05-02: not served" "$tmp/server.err" && break; sleep 0.1; done
check "a broken level is said at start" says "level-server: 2024-05-02: not served: zelq-level: Level" "$tmp/server.err"
check "a broken level is then no level" test "$(get '/daily?date=2024-05-02&version=1.1.1' "$tmp/index")" = 200
check "a broken level is then no level: error 1" grep -q '^error,1,error-message,No level for 2024-05-02,' "$tmp/index"
kill "$server_pid"; wait "$server_pid" 2>/dev/null
start_server "$tmp/levels" --today 2024-05-03 --request-log "$tmp/requests.log"

# ---- the game downloads, loads and caches the level ----
data="$tmp/data"
game_data "$data"
cat >"$data/scripts/gamelogic.lua" <<EOF
levelURLbase = "http://127.0.0.1:$port/daily?"
function updateValues() end
function createStartUpAssets()
  settings.uid = "ab12"
  loadLevelFile("levels/daily", "2024-05-01")
  settings.statuses = tostring(getLoadStatus().status)
end
function removeBlocks() end
function gamePaused() end
function gameResumed() end
function update(dt)
  local s = getLoadStatus()
  if s.status == 0 then
    -- Waiting, as a loading screen does; the frames are counted.
    local t = os.clock()
    while os.clock() - t < 0.02 do end
    return
  end
  if settings.theme == nil then
    settings.statuses = settings.statuses .. "," .. s.status
    settings.today = s.today
    loadLevel("")
    settings.theme = loadedObjects and loadedObjects.theme or "none"
  end
end
function calculatePlaytime() end
EOF
echo 'function blocks() end' >"$data/scripts/blocks.lua"
skyfowl=("$BUILD/skyfowl" --window 160x120 --fixed-dt 0.02 --data "$data" --appdata "$tmp/appdata")
: >"$tmp/requests.log"
check "the game runs" run 0 "${skyfowl[@]}" --frames 400
check "download: running, then done" says 'statuses = "0,3"' "$tmp/appdata/settings.lua"
check "download: the server's today" says 'today = "2024-05-03"' "$tmp/appdata/settings.lua"
check "download: the level loaded" says 'theme = "snow"' "$tmp/appdata/settings.lua"
check "download: cached as served, apart from the saved tables" cmp -s "$tmp/appdata/downloads/2024-05-01.lua" "$tmp/body"
printf 'GET /daily?date=2024-05-01&version=1.1.1&uid=ab12 HTTP/1.1\r\nHost: 127.0.0.1:%s\r\nAccept: */*\r\nConnection: close\r\n\r\nGET /levels/2024-05-01.body HTTP/1.1\r\nHost: 127.0.0.1:%s\r\nAccept: */*\r\nConnection: close\r\n\r\n' \
  "$port" "$port" >"$tmp/requests.want"
check "download: the game's two requests" cmp "$tmp/requests.log" "$tmp/requests.want"

kill "$server_pid"; wait "$server_pid" 2>/dev/null
rm -f "$tmp/levels/2024-05-20.lua"
sed -i '/^statuses\|^theme\|^today/d' "$tmp/appdata/settings.lua"
check "the game runs without the server" run 0 "${skyfowl[@]}" --frames 5
check "cache: the level at once, no download" says 'statuses = "2,2"' "$tmp/appdata/settings.lua"
check "cache: the level loaded" says 'theme = "snow"' "$tmp/appdata/settings.lua"

# ---- quitting while the server says nothing ----
python3 -c '
import socket, sys, time
s = socket.socket(); s.bind(("127.0.0.1", 0)); s.listen(4)
print(s.getsockname()[1], flush=True)
c, _ = s.accept(); time.sleep(120)' >"$tmp/silent.out" &
pids+=($!)
for _ in $(seq 1 50); do port=$(cat "$tmp/silent.out"); [ -n "$port" ] && break; sleep 0.1; done
sed -i "s|^levelURLbase = .*|levelURLbase = \"http://127.0.0.1:$port/daily?\"|" "$data/scripts/gamelogic.lua"
rm -rf "$tmp/appdata"
start=$(date +%s)
check "quitting during a download" run 0 "${skyfowl[@]}" --frames 3
check "quitting during a download: the exit does not wait for the server" test $(( $(date +%s) - start )) -lt 8
check "quitting during a download: nothing cached" test ! -e "$tmp/appdata/downloads/2024-05-01.lua"
# ---- the same levels as static files, served by nginx ----
nginx_bin="$(command -v nginx || echo /usr/sbin/nginx)"
if [ -x "$nginx_bin" ]; then
  port=$(python3 -c 'import socket; s = socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])')
  check "export" run 0 "$server" --tool "$BUILD/zelq-level" --today 2024-05-03 --public-host "127.0.0.1:$port" \
    --export "$tmp/export" "$tmp/levels"
  check "export: the answers and the bodies" test -s "$tmp/export/answers/2024-05-01.txt" -a -s "$tmp/export/levels/2024-05-03.body"
  check "export: a made body as it is" cmp -s "$tmp/export/levels/2024-05-03.body" "$tmp/levels/2024-05-03.body"
  check "export needs the public host" run 2 "$server" --export "$tmp/x" "$tmp/levels"
  sed -i "s/127.0.0.1:8080/127.0.0.1:$port/" "$tmp/export/nginx-site.conf"
  mkdir -p "$tmp/nginx"
  cat >"$tmp/nginx/nginx.conf" <<EOF
user root;
daemon off;
worker_processes 1;
pid $tmp/nginx/nginx.pid;
error_log $tmp/nginx/error.log;
events {}
http {
  access_log off;
  client_body_temp_path $tmp/nginx/body;
  proxy_temp_path $tmp/nginx/proxy;
  fastcgi_temp_path $tmp/nginx/fastcgi;
  uwsgi_temp_path $tmp/nginx/uwsgi;
  scgi_temp_path $tmp/nginx/scgi;
  include $tmp/export/nginx-site.conf;
}
EOF
  "$nginx_bin" -c "$tmp/nginx/nginx.conf" -p "$tmp/nginx" 2>"$tmp/nginx/start.err" &
  pids+=($!)
  for _ in $(seq 1 50); do get /daily?date=2024-05-01 "$tmp/x" >/dev/null 2>&1 && break; sleep 0.1; done
  check "nginx: level of a date" test "$(get '/daily?date=2024-05-01&version=1.1.1' "$tmp/index")" = 200
  check "nginx: its url" grep -q "^url,http://127.0.0.1:$port/levels/2024-05-01.body,today,2024-05-01," "$tmp/index"
  check "nginx: no level" test "$(get '/daily?date=2024-05-09&version=1.1.1' "$tmp/index")" = 200
  check "nginx: no level: error 1" grep -q '^error,1,error-message,No level for 2024-05-09,' "$tmp/index"
  check "nginx: a bad date" test "$(get '/daily?date=..%2Fx' "$tmp/index")" = 200
  check "nginx: a bad date: error 2" grep -q '^error,2,' "$tmp/index"
  sed -i "s|^levelURLbase = .*|levelURLbase = \"http://127.0.0.1:$port/daily?\"|" "$data/scripts/gamelogic.lua"
  rm -rf "$tmp/appdata"
  check "the game against nginx" run 0 "${skyfowl[@]}" --frames 400
  check "nginx: the level downloaded and loaded" says 'theme = "snow"' "$tmp/appdata/settings.lua"
  check "nginx: cached" test -s "$tmp/appdata/downloads/2024-05-01.lua"
else
  echo "FAIL nginx is not installed (scripts/setup.sh installs nginx-core)"; fail=1
fi
exit $fail
