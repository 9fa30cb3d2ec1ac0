#!/usr/bin/env bash
# Set-up, build and run every test: the normal build with the test services running, then the
# unit tests again in a sanitizer (ASan + UBSan) build, then the Debian package installed and
# removed on this machine (scripts/test-package.sh; it needs root, as CI runs).
set -euo pipefail
ROOT="$(cd "$(dirname "$0")/.." && pwd)"
bash "$ROOT/scripts/build.sh" "$ROOT/build"
status=0
"$ROOT/scripts/test-services.sh" ctest --test-dir "$ROOT/build" --output-on-failure -j2 || status=1

echo "== unit tests under AddressSanitizer and UndefinedBehaviorSanitizer =="
bash "$ROOT/scripts/build.sh" "$ROOT/build-asan" -DZELQ_SANITIZE=ON -DZELQ_BENCHMARKS=OFF
ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1 \
  ctest --test-dir "$ROOT/build-asan" -L unit --output-on-failure -j2 || status=1

echo "== the Debian package: built, checked, installed, played by a non-root user, removed =="
bash "$ROOT/scripts/test-package.sh" "$ROOT/build" || status=1
exit $status
