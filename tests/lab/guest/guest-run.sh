#!/bin/sh

# SPDX-FileCopyrightText: 2026 ZELMORA BootLoader developers
# SPDX-License-Identifier: Apache-2.0

# One run of the lab's scenarios, inside the guest, as root: plugs the USB machinery in,
# starts the device side (zelmora-gadget, twice: two bootloaders on two controllers), and runs
# the scenarios of the window and of zelmora-flash as the lab's ordinary user, first without
# the project's udev rule (the user must get no access), then with it.
# Results go to the job share, where run-lab.sh on the host reads them.
set -u
# shellcheck source=guest-common.sh
. /lab/job/guest-common.sh
# shellcheck source=/dev/null
. "$job/paths" # TEST, STATION_TEST, FLASH, GADGET, LAB_USER, ONLY
mkdir -p "$results"

wait_for_seat_session
# Three dummy controllers: one for the bootloader, one for the keyboard next to it, one for a
# second bootloader (zelmora-flash's parallel run).
load_usb_modules 3

socket=/run/zelmora-lab/gadget.sock
socket2=/run/zelmora-lab/gadget2.sock
start_gadget "$socket" "$results/gadget.log" --dump "$results/flash-at-exit.bin"
gadget_pid=$started
start_gadget "$socket2" "$results/gadget2.log" --udc dummy_udc.2 --name zelmora-bootloader-2
gadget2_pid=$started

as_user() {
  as_lab_user "${LAB_SCENARIO_TIMEOUT:-600}" LAB_RULE_INSTALLED="$rule_installed" \
    LAB_GADGET_SOCKET="$socket" LAB_GADGET2_SOCKET="$socket2" LAB_FLASH="$build/$FLASH" "$@"
}
# scenarios PHASE PROGRAM FUNCTION...
scenarios() {
  phase=$1
  program=$2
  shift 2
  say "$(elapsed) s: scenarios, $phase: $*"
  as_user "$build/$program" "$@" >"$results/$phase.txt" 2>&1
  echo $? >"$results/$phase.status"
  say "$(elapsed) s: $phase done: $(grep '^Totals' "$results/$phase.txt")"
}

if [ -n "${ONLY:-}" ]; then
  # Only the named scenarios of zelmora-flash's, with the rule.
  install_rule
  rule_installed=1
  # shellcheck disable=SC2086
  scenarios station-with-rule "$STATION_TEST" $ONLY
  stop_gadgets "$gadget_pid" "$gadget2_pid"
  journalctl -b --no-pager -o short-monotonic >"$results/journal.txt" 2>&1
  say "$(elapsed) s: done"
  exit 0
fi

remove_rule
rule_installed=0
scenarios without-rule "$TEST" accessNeedsTheRule
scenarios station-without-rule "$STATION_TEST" noAccessWithoutTheRule

install_rule
rule_installed=1
functions=$(as_user "$build/$TEST" -functions | sed -n 's/()$//p' | grep -vx accessNeedsTheRule)
# shellcheck disable=SC2086
scenarios with-rule "$TEST" $functions
station=$(as_user "$build/$STATION_TEST" -functions | sed -n 's/()$//p' | grep -vx noAccessWithoutTheRule)
# shellcheck disable=SC2086
scenarios station-with-rule "$STATION_TEST" $station

stop_gadgets "$gadget_pid" "$gadget2_pid"
wait "$gadget_pid"
echo $? >"$results/gadget.status"
wait "$gadget2_pid"
journalctl -b --no-pager -o short-monotonic >"$results/journal.txt" 2>&1
say "$(elapsed) s: done"
