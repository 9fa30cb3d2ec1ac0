#!/usr/bin/env bash
# A few seconds of each reader fuzz target (images, sounds, resource files, fonts, text groups, the
# bundle index, property sets, effect files, particle effects, HTTP headers, NFC datagrams) on a fresh
# seed corpus, under AddressSanitizer and UndefinedBehaviorSanitizer: a crash, a sanitizer report or
# a leak fails the test.
# Uses the fuzz build in $ZELQ_FUZZ_BUILD when given, else builds one below BUILD_DIR.
#   bash tests/scripts/fuzz_smoke.sh BUILD_DIR SOURCE_DIR
set -euo pipefail
build="$1"
source="$2"
seconds="${ZELQ_FUZZ_SECONDS:-4}"
if ! command -v clang++ >/dev/null; then
  echo "fuzz smoke: clang++ is not installed, nothing to run"
  exit 0
fi
fuzz="${ZELQ_FUZZ_BUILD:-$build/fuzz-smoke}"
if [ ! -f "$fuzz/CMakeCache.txt" ]; then
  cmake -S "$source" -B "$fuzz" -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ -DZELQ_FUZZ=ON \
    -DZELQ_BENCHMARKS=OFF -DCMAKE_BUILD_TYPE=RelWithDebInfo >"$fuzz.configure.log" 2>&1 ||
    { cat "$fuzz.configure.log"; exit 1; }
else
  # Configured again first: one build of several targets reads the makefiles once, before
  # CMake would regenerate them for targets that are new since the last run.
  cmake "$fuzz" >"$fuzz.configure.log" 2>&1 || { cat "$fuzz.configure.log"; exit 1; }
fi
targets=(bmp tga png pvr ntx http_header nfc sprites compo bundle wav mp3 properties effect particles font textgroup
         saved_tables level_cipher recording)
cmake --build "$fuzz" -j2 --target "${targets[@]/#/fuzz_}" >"$fuzz.build.log" 2>&1 || { tail -50 "$fuzz.build.log"; exit 1; }

work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
bash "$source/fuzz/seeds.sh" "$work/seeds" "$build/zelq-texconv" "$build/zelq-sprites"
# Font and text group seeds, made by their tools.
mkdir -p "$work/seeds/font" "$work/seeds/textgroup"
printf 'id,en_EN,ru_RU\nHELLO,Hello,\xd0\x9f\xd1\x80\xd0\xb8\nBYE,Bye,-\n' >"$work/texts.csv"
"$build/zelq-texts" "$work/texts.csv" "$work/seeds/textgroup/texts.bin"
"$build/zelq-font" --size 12 --range 0x41-0x44 /usr/share/fonts/truetype/dejavu/DejaVuSans.ttf "$work/seeds/font/f.font"
# Saved tables as the game writes them, and levels encrypted as a server serves them.
mkdir -p "$work/seeds/saved_tables" "$work/seeds/level_cipher"
printf 'volume = 0.5\naudioEnabled = true\nNFC = {"04a2ff"}\nname = "x\\"y"\n' >"$work/seeds/saved_tables/settings.lua"
printf 'level1 = 1200\nlevel2 = {score = 3, stars = 2}\n' >"$work/seeds/saved_tables/highscores.lua"
for level in "$source"/data/levels/level1.lua "$source"/data/levels/level2.lua; do
  cp "$level" "$work/seeds/saved_tables/"
  "$build/zelq-level" encrypt "$level" "$work/seeds/level_cipher/$(basename "$level" .lua).body" >/dev/null
done
status=0
for t in "${targets[@]}"; do
  mkdir -p "$work/corpus-$t"
  if ! (cd "$work" && "$fuzz/fuzz/fuzz_$t" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=1024 \
      -print_final_stats=1 "$work/corpus-$t" "$work/seeds/$t" >"$work/$t.log" 2>&1); then
    echo "fuzz_$t failed:"
    tail -60 "$work/$t.log"
    status=1
  else
    echo "fuzz_$t: $(grep -o 'stat::number_of_executed_units: *[0-9]*' "$work/$t.log" | grep -o '[0-9]*$') runs, no crash"
  fi
done
exit $status
