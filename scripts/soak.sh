#!/usr/bin/env bash
# The soak run: 1,000 programming runs in a row (or the number given) through one window
# against the virtual bootloader, with random latencies, random faults and random unplugs.
# Every run is checked against the rules of tests/faults/RunInvariants; the normal build
# reports resident memory growth after warming up (goal: under 1 MB), the sanitizer build
# reports leaks through LeakSanitizer at exit. Not part of CI: it takes minutes.
#
#   scripts/soak.sh [runs] [seed] [default|asan|both]
set -euo pipefail
cd "$(dirname "$0")/.."
runs="${1:-1000}"
seed="${2:-20240611}"
which="${3:-both}"

status=0
for preset in default asan; do
  [ "$which" = both ] || [ "$which" = "$preset" ] || continue
  echo "=== soak, $preset build ==="
  scripts/setup.sh "$preset"
  QT_QPA_PLATFORM=offscreen \
  ASAN_OPTIONS=detect_leaks=1 \
  UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
  LSAN_OPTIONS="suppressions=$PWD/tests/lsan.supp" \
    "build/$preset/tests/faults/bl_soak" "$runs" "$seed" || status=1
done
exit $status
