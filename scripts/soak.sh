#!/usr/bin/env bash

# SPDX-FileCopyrightText: 2026 ZELMORA BootLoader developers
# SPDX-License-Identifier: Apache-2.0

# The soak runs. First 1,000 programming runs in a row (or the number given) through one
# window against the virtual bootloader, with random latencies, random faults and random
# unplugs; every run is checked against the rules of tests/faults/RunInvariants. Then 200
# rounds of the demo as a user has it, on a virtual X server of its own (Xvfb, Qt's xcb
# platform: only there does the open-file dialog take the platform's full path): Alt+P and
# Escape, then Alt+P, the sample's full path typed, Enter, and the run to KONIEC. The
# normal build reports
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

# soak PLATFORM COMMAND...: on that Qt platform, with the sanitizers set to report leaks and
# stop at undefined behaviour.
soak() {
  local platform=$1
  shift
  QT_QPA_PLATFORM=$platform \
  ASAN_OPTIONS=detect_leaks=1 \
  UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
  LSAN_OPTIONS="suppressions=$PWD/tests/lsan.supp" \
    "$@"
}

# shellcheck source=lib/virtual-display.sh
source scripts/lib/virtual-display.sh
work=$(mktemp -d)
XVFB_PID=''
cleanup() {
  [ -n "$XVFB_PID" ] && kill "$XVFB_PID" 2>/dev/null && wait "$XVFB_PID" 2>/dev/null
  rm -rf "$work"
}
trap cleanup EXIT
start_xvfb "$work" || { echo "soak: Xvfb did not start (package xvfb)" >&2; exit 1; }
mkdir -m 700 "$work/runtime"

status=0
for preset in default asan; do
  [ "$which" = both ] || [ "$which" = "$preset" ] || continue
  echo "=== soak, $preset build ==="
  scripts/setup.sh "$preset"
  soak offscreen "build/$preset/tests/faults/bl_soak" "$runs" "$seed" || status=1
  echo "=== demo soak, $preset build ==="
  XDG_RUNTIME_DIR="$work/runtime" WAYLAND_DISPLAY='' \
    soak xcb "build/$preset/tests/faults/bl_demo_soak" "$demo_rounds" || status=1
done
exit $status
