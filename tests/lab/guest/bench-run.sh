#!/bin/sh
# The lab benchmark inside the guest, as root: plugs the USB machinery in, starts one gadget
# program, installs the project's udev rule so that the user can open the bootloader's node,
# and runs bl_lab_bench as the lab's ordinary user. bench-lab.sh copies this file into the job
# folder as the job's script and prints what lands in the results.
set -u
# shellcheck source=guest-common.sh
. /lab/job/guest-common.sh
# shellcheck source=/dev/null
. "$job/paths" # BENCH, BENCH_LIMIT, GADGET, LAB_USER
mkdir -p "$results"

# The benchmark's options, one a line.
set --
while IFS= read -r argument; do
  set -- "$@" "$argument"
done <"$job/bench-args"

wait_for_seat_session
load_usb_modules 1
install_rule
socket=/run/zelmora-lab/gadget.sock
start_gadget "$socket" "$results/gadget.log"
gadget_pid=$started

say "$(elapsed) s: bl_lab_bench $*"
as_lab_user "$BENCH_LIMIT" LAB_GADGET_SOCKET="$socket" "$build/$BENCH" "$@" \
  >"$results/bench.txt" 2>"$results/bench-errors.txt"
echo $? >"$results/bench.status"
say "$(elapsed) s: bl_lab_bench ended with status $(cat "$results/bench.status")"

stop_gadgets "$gadget_pid"
wait "$gadget_pid"
journalctl -b --no-pager -o short-monotonic >"$results/journal.txt" 2>&1
