#!/bin/sh

# SPDX-FileCopyrightText: 2026 ZELMORA BootLoader developers
# SPDX-License-Identifier: Apache-2.0

# fwupd in the guest, as root: plugs the USB machinery in, starts one gadget program, and runs
# test_lab_fwupd, which drives fwupdtool (built with the ZELMORA plugin, from the job folder,
# with the libraries it needs beside it) against the gadget bootloader. run-lab-fwupd.sh
# copies this file into the job folder as the job's script and reads the results.
set -u
# shellcheck source=guest-common.sh
. /lab/job/guest-common.sh
# shellcheck source=/dev/null
. "$job/paths" # FWUPD_TEST, GADGET, LAB_USER, FWUPD_RECORD
mkdir -p "$results"

load_usb_modules 1
socket=/run/zelmora-lab/gadget.sock
start_gadget "$socket" "$results/gadget.log"
gadget_pid=$started

# FWUPD_RECORD (in paths): only the recording of an install for fwupd's emulation, into
# results/record.
set --
if [ -n "${FWUPD_RECORD:-}" ]; then
  mkdir -p "$results/record"
  export LAB_FWUPD_RECORD="$results/record"
  set -- recordInstallForEmulation
fi

say "$(elapsed) s: test_lab_fwupd $*"
LAB_GADGET_SOCKET="$socket" LAB_FWUPDTOOL="$job/fwupd/fwupdtool" LAB_FWUPD_CABS="$job/cabs" \
  LAB_FWUPD_LOGS="$results" \
  timeout -k 5 "${LAB_SCENARIO_TIMEOUT:-420}" "$build/$FWUPD_TEST" "$@" >"$results/fwupd.txt" 2>&1
echo $? >"$results/fwupd.status"
say "$(elapsed) s: test_lab_fwupd done: $(grep '^Totals' "$results/fwupd.txt")"

stop_gadgets "$gadget_pid"
wait "$gadget_pid"
journalctl -b --no-pager -o short-monotonic >"$results/journal.txt" 2>&1
