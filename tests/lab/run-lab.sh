#!/usr/bin/env bash

# SPDX-FileCopyrightText: 2026 ZELMORA BootLoader developers
# SPDX-License-Identifier: Apache-2.0

# Runs the lab's scenarios: builds the lab if it is missing (build-lab.sh), boots it in qemu
# (software emulation, no KVM needed) with the build folder shared read-only over 9p, and
# reports each scenario. The guest runs the binaries of that build folder: the scenarios
# (tests/lab/test_lab_scenarios for the window, tests/lab/test_lab_station for zelmora-flash,
# which runs src/cli/zelmora-flash) as an ordinary user, and the device side
# (src/sim/gadget/zelmora-gadget) as root.
#
# Usage: run-lab.sh BUILD_DIR
# Exit status: 0 passed, 1 failed, 77 skipped (no lab, and this user cannot build one).
# Environment: LAB_TIMEOUT (seconds for the whole guest run, default 780), LAB_KEEP=1 keeps
# the job folder (console log, journal, results) for a look afterwards, LAB_ONLY="NAME..."
# runs only these scenarios of zelmora-flash's, with the rule (while working on them).
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
# shellcheck source=lab-common.sh
. "$here/lab-common.sh"
# shellcheck source=lab-boot.sh
. "$here/lab-boot.sh"

[ $# -eq 1 ] || lab_die "usage: $0 BUILD_DIR"
build=$(cd "$1" && pwd)
test_rel=tests/lab/test_lab_scenarios
station_rel=tests/lab/test_lab_station
flash_rel=src/cli/zelmora-flash
gadget_rel=src/sim/gadget/zelmora-gadget

lab_require_built "$build" "$test_rel" "$gadget_rel" "$station_rel" "$flash_rel"
lab_ensure_built
lab_new_job "$here/guest/guest-run.sh"
job=$lab_job
printf 'TEST=%s\nSTATION_TEST=%s\nFLASH=%s\nGADGET=%s\nLAB_USER=%s\nONLY="%s"\n' \
  "$test_rel" "$station_rel" "$flash_rel" "$gadget_rel" "$LAB_USER" "${LAB_ONLY:-}" >"$job/paths"

limit=${LAB_TIMEOUT:-780}
lab_boot "$build" "$limit"
lab_check_guest_ended "$limit"

# Each scenario's result line, and the details of every failure.
failed=0
phases="without-rule station-without-rule with-rule station-with-rule"
[ -z "${LAB_ONLY:-}" ] || phases=station-with-rule
for phase in $phases; do
  out=$job/results/$phase.txt
  if [ ! -f "$out" ]; then
    echo "lab: the scenarios $phase did not run"
    failed=1
    continue
  fi
  echo "=== scenarios $phase the udev rule ($(tr -d '\n' <"$job/results/$phase.status" 2>/dev/null || echo '?'))" |
    sed 's/station-/zelmora-flash, /; s/without-rule/without/; s/with-rule/with/'
  grep -E '^(PASS|FAIL!|SKIP|XFAIL|XPASS|QINFO|QWARN|Totals)|^ +Loc:|^ +(Actual|Expected)' "$out" || true
  status=$(cat "$job/results/$phase.status" 2>/dev/null || echo 1)
  if [ "$status" != 0 ] || ! grep -q '^Totals: .* 0 failed' "$out"; then
    failed=1
    echo "--- full output of the scenarios $phase:"
    cat "$out"
  fi
done
if [ "$failed" != 0 ]; then
  echo "--- the device side's log:"
  cat "$job/results/gadget.log" 2>/dev/null || true
  echo "--- the second bootloader's log:"
  cat "$job/results/gadget2.log" 2>/dev/null || true
  echo "--- the guest's kernel and udev messages (last lines):"
  grep -aE 'kernel:|udev' "$job/results/journal.txt" 2>/dev/null | tail -n 40 || true
fi
echo "lab: guest run took $lab_took s"
if [ "$failed" != 0 ]; then
  lab_die "scenarios failed"
fi
echo "lab: all scenarios passed"
