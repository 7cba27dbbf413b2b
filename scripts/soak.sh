#!/usr/bin/env bash
# The soak runs. First 1,000 programming runs in a row (or the number given) through one
# window against the virtual bootloader, with random latencies, random faults and random
# unplugs; every run is checked against the rules of tests/faults/RunInvariants. Then 200
# rounds of the demo as a user has it (its device and sample, Qt's real open-file dialog
# opened and cancelled, then the sample programmed through it). The normal build reports
# resident memory growth after warming up (goal: under 1 MB), the sanitizer build reports
# leaks through LeakSanitizer at exit. Not part of CI: it takes minutes.
#
#   scripts/soak.sh [runs] [seed] [default|asan|both] [demo rounds]
set -euo pipefail
cd "$(dirname "$0")/.."
runs="${1:-1000}"
seed="${2:-20240611}"
which="${3:-both}"
demo_rounds="${4:-200}"

# Offscreen, with the sanitizers set to report leaks and stop at undefined behaviour.
soak() {
  QT_QPA_PLATFORM=offscreen \
  ASAN_OPTIONS=detect_leaks=1 \
  UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
  LSAN_OPTIONS="suppressions=$PWD/tests/lsan.supp" \
    "$@"
}

status=0
for preset in default asan; do
  [ "$which" = both ] || [ "$which" = "$preset" ] || continue
  echo "=== soak, $preset build ==="
  scripts/setup.sh "$preset"
  soak "build/$preset/tests/faults/bl_soak" "$runs" "$seed" || status=1
  echo "=== demo soak, $preset build ==="
  soak "build/$preset/tests/faults/bl_demo_soak" "$demo_rounds" || status=1
done
exit $status
