#!/usr/bin/env bash
# One idempotent set-up step: Debian packages the project needs, then Lua 5.1.5 and Box2D 2.4.1
# fetched as Debian source packages into a git-ignored cache (built later by CMake with our settings).
set -euo pipefail
ROOT="$(cd "$(dirname "$0")/.." && pwd)"
CACHE="$ROOT/third_party/cache"

PACKAGES=(
  build-essential cmake pkg-config git ca-certificates
  libgtest-dev libgmock-dev libbenchmark-dev
  qtbase5-dev libqt5x11extras5-dev qtbase5-dev-tools
  libegl-dev libgles-dev libgl1-mesa-dri libegl-mesa0 mesa-utils
  libpng-dev libmpg123-dev zlib1g-dev libpulse-dev
  xvfb xauth x11-utils xdotool dbus dbus-x11 libglib2.0-bin
  pulseaudio pulseaudio-utils sox libsox-fmt-all lame
  imagemagick openssl lua5.1 python3 curl dpkg-dev clang libclang-rt-14-dev
  librsvg2-bin lintian desktop-file-utils
  libstb-dev libfreetype-dev fonts-dejavu-core nginx-core
  # benchmarking: profilers, and the timer and the other engine of the peer scenes' run.sh
  valgrind linux-perf time love
)

need=()
for p in "${PACKAGES[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || need+=("$p")
done
if [ "${#need[@]}" -gt 0 ]; then
  echo "setup: installing ${need[*]}"
  if [ "$(id -u)" -ne 0 ]; then echo "setup: run as root to install packages" >&2; exit 1; fi
  export DEBIAN_FRONTEND=noninteractive
  apt-get update -qq
  apt-get install -y -qq --no-install-recommends "${need[@]}" >/dev/null
fi

# --- Debian source packages, through a private sources list that leaves the machine's apt alone ---
fetch_sources() {
  mkdir -p "$CACHE/apt/lists/partial" "$CACHE/apt/cache/archives/partial" "$CACHE/src"
  cat > "$CACHE/apt/sources.list" <<'LIST'
deb-src http://deb.debian.org/debian bookworm main
LIST
  local opts=(-o "Dir::Etc::SourceList=$CACHE/apt/sources.list" -o Dir::Etc::SourceParts=/dev/null
              -o "Dir::State::Lists=$CACHE/apt/lists" -o "Dir::Cache=$CACHE/apt/cache"
              -o APT::Sandbox::User=root)
  apt-get "${opts[@]}" update -qq
  (cd "$CACHE/src" && apt-get "${opts[@]}" source --download-only "$@")
}

want=()
[ -f "$CACHE/src/lua5.1_5.1.5-9.dsc" ] || want+=(lua5.1=5.1.5-9)
[ -f "$CACHE/src/box2d_2.4.1-3.dsc" ] || want+=(box2d=2.4.1-3)
# libpng's source is only used for its PngSuite test images: whichever bookworm revision is current.
ls "$CACHE"/src/libpng1.6_*.dsc >/dev/null 2>&1 || want+=(libpng1.6)
if [ "${#want[@]}" -gt 0 ]; then
  echo "setup: fetching Debian sources ${want[*]}"
  fetch_sources "${want[@]}"
fi

# Check every file a .dsc lists against its SHA-256 line.
verify_dsc() {
  local dsc="$1" dir
  dir="$(dirname "$dsc")"
  awk '/^Checksums-Sha256:/{f=1;next} /^[^ ]/{f=0} f&&NF==3{print $1"  "$3}' "$dsc" |
    (cd "$dir" && sha256sum --quiet -c -) || { echo "setup: checksum mismatch for $dsc" >&2; exit 1; }
}
for d in "$CACHE"/src/lua5.1_5.1.5-9.dsc "$CACHE"/src/box2d_2.4.1-3.dsc "$CACHE"/src/libpng1.6_*.dsc; do
  verify_dsc "$d"
done
echo "setup: dependencies ready"
