#!/usr/bin/env bash
# Set-up, build and start the game: scripts/run.sh [skyfowl options, e.g. --window 800x480]
set -euo pipefail
ROOT="$(cd "$(dirname "$0")/.." && pwd)"
bash "$ROOT/scripts/build.sh" "$ROOT/build"
if [ ! -x "$ROOT/build/skyfowl" ]; then
  echo "run: build/skyfowl is not built yet (the program shell is still to come)" >&2
  exit 1
fi
exec "$ROOT/build/skyfowl" "$@"
