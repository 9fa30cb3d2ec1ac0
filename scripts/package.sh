#!/usr/bin/env bash
# Set-up, build and make the Debian package: scripts/package.sh [BUILD_DIR]
# Prints the package's path (BUILD_DIR/skyfowl_VERSION_ARCH.deb).
set -euo pipefail
ROOT="$(cd "$(dirname "$0")/.." && pwd)"
BUILD="${1:-$ROOT/build}"
bash "$ROOT/scripts/build.sh" "$BUILD"
rm -f "$BUILD"/skyfowl_*.deb
(cd "$BUILD" && cpack -G DEB >/dev/null)
ls "$BUILD"/skyfowl_*.deb
