#!/usr/bin/env bash

# SPDX-FileCopyrightText: 2026 ZELMORA BootLoader developers
# SPDX-License-Identifier: Apache-2.0

# Runs the lab benchmark: boots the lab's guest once (as run-lab.sh does; builds the lab if
# it is missing), starts one gadget bootloader there, and runs bench/lab/bl_lab_bench as the
# lab's ordinary user against it: a bare hidapi loop, the window and a session without a
# window, each programming the same 65,580-byte image in turn. It does so twice in the same
# boot: with the window offscreen, then with the window on a virtual X server in the guest
# (Qt's xcb platform). Prints the benchmark's output of both.
# On demand only: it is no test, and under emulation it takes a few minutes.
#
# Usage: bench-lab.sh BUILD_DIR [--repetitions N] [--only bare|window|session]
# Exit status: the worse of the two bl_lab_bench runs (0 goals met, 1 a goal not met, 2 a run
# did not verify), or 1 when the guest did not get that far (the X server included), 77 when
# there is no lab and this user cannot build one.
# Environment: LAB_TIMEOUT (seconds for the whole guest run, default 2400), LAB_KEEP=1 keeps
# the job folder (console log, journal, the gadget's log) for a look afterwards.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
# shellcheck source=lab-common.sh
. "$here/lab-common.sh"
# shellcheck source=lab-boot.sh
. "$here/lab-boot.sh"

[ $# -ge 1 ] || lab_die "usage: $0 BUILD_DIR [--repetitions N] [--only bare|window|session]"
build=$(cd "$1" && pwd)
shift
# The options travel to the guest's script as plain words.
for argument in "$@"; do
  [[ "$argument" =~ ^[A-Za-z0-9-]+$ ]] || lab_die "not an option of bl_lab_bench: $argument"
done
bench_rel=bench/lab/bl_lab_bench
gadget_rel=src/sim/gadget/zelmora-gadget

lab_require_built "$build" "$bench_rel" "$gadget_rel"
lab_ensure_built
lab_new_job "$here/guest/bench-run.sh"
limit=${LAB_TIMEOUT:-2400}
# The benchmark's own limit leaves the guest time to boot and to report.
printf 'BENCH=%s\nBENCH_LIMIT=%s\nGADGET=%s\nLAB_USER=%s\n' \
  "$bench_rel" "$((limit - 180))" "$gadget_rel" "$LAB_USER" >"$lab_job/paths"
: >"$lab_job/bench-args"
[ $# -eq 0 ] || printf '%s\n' "$@" >"$lab_job/bench-args"

lab_boot "$build" "$limit"
lab_check_guest_ended "$limit"

results=$lab_job/results
status=0
# show NAME TITLE: one run's output, and what went wrong if it did not finish its table.
show() {
  local name=$1 run
  echo "=== $2"
  cat "$results/$name.txt" 2>/dev/null || true
  run=$(cat "$results/$name.status" 2>/dev/null || true)
  # 0 goals met, 1 a goal not met, 2 a run did not verify; anything else: no table (3).
  case $run in 0 | 1 | 2) ;; *) run=3 ;; esac
  if [ "$run" -gt 1 ]; then
    echo "--- bl_lab_bench's errors:"
    cat "$results/$name-errors.txt" 2>/dev/null || true
    if [ "$name" = bench-xcb ]; then
      echo "--- the X server's log:"
      cat "$results/xvfb.log" 2>/dev/null || true
    fi
  fi
  if [ "$run" -gt "$status" ]; then
    status=$run
  fi
}
show bench "The window offscreen"
echo
show bench-xcb "The window on a virtual X server in the guest (xcb)"
if [ "$status" -gt 1 ]; then
  echo "--- the device side's log:"
  cat "$results/gadget.log" 2>/dev/null || true
  echo "--- the guest's kernel and udev messages (last lines):"
  grep -aE 'kernel:|udev' "$results/journal.txt" 2>/dev/null | tail -n 40 || true
  echo "lab: bl_lab_bench did not finish both runs" >&2
  # A run that did not verify keeps its own status; one that never ran is the guest's fault.
  [ "$status" = 2 ] && exit 2
  exit 1
fi
echo "lab: guest run took $lab_took s"
exit "$status"
