#!/usr/bin/env bash
# Set-up, build and start the game: scripts/run.sh [skyfowl options]
# On a desktop the game opens in an 800x480 window, unless the options give a --window size;
# --fullscreen (understood by this script only) runs it full screen, as on the phone.
set -euo pipefail
ROOT="$(cd "$(dirname "$0")/.." && pwd)"
bash "$ROOT/scripts/build.sh" "$ROOT/build"
if [ ! -x "$ROOT/build/skyfowl" ]; then
  echo "run: build/skyfowl is not built" >&2
  exit 1
fi
args=()
windowed=yes
for arg in "$@"; do
  case "$arg" in
    --fullscreen) windowed=no ;;
    --window | --window=*) windowed=no; args+=("$arg") ;;
    *) args+=("$arg") ;;
  esac
done
if [ "$windowed" = yes ]; then
  args=(--window 800x480 "${args[@]}")
fi
exec "$ROOT/build/skyfowl" "${args[@]}"
