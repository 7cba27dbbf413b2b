#!/bin/sh

# SPDX-FileCopyrightText: 2026 ZELMORA BootLoader developers
# SPDX-License-Identifier: Apache-2.0

# The lab benchmark inside the guest, as root: plugs the USB machinery in, starts one gadget
# program, installs the project's udev rule so that the user can open the bootloader's node,
# and runs bl_lab_bench as the lab's ordinary user twice: with the window offscreen, then
# with the window on a virtual X server of the user's (Qt's xcb platform), where every picture
# also travels to the server as on a desktop. bench-lab.sh copies this file into the job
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
# Each of the two runs gets half of the time the host allows.
limit=$((BENCH_LIMIT / 2))

# run_bench NAME [NAME=VALUE...]: bl_lab_bench with the job's options; its output in
# NAME.txt, its errors in NAME-errors.txt and its exit status in NAME.status.
run_bench() {
  name=$1
  shift
  say "$(elapsed) s: bl_lab_bench ($name) $* $bench_args"
  # The options are single words (bench-lab.sh checks them), so they split as they should.
  # shellcheck disable=SC2086
  as_lab_user "$limit" LAB_GADGET_SOCKET="$socket" "$@" "$build/$BENCH" $bench_args \
    >"$results/$name.txt" 2>"$results/$name-errors.txt"
  echo $? >"$results/$name.status"
  say "$(elapsed) s: bl_lab_bench ($name) ended with status $(cat "$results/$name.status")"
}
bench_args=$*

run_bench bench

# Display :1 is free: nothing else in the guest runs an X server.
display=1
as_lab_user "$limit" Xvfb ":$display" -screen 0 1024x768x24 -nolisten tcp \
  >"$results/xvfb.log" 2>&1 &
xvfb_pid=$!
tries=0
until [ -S "/tmp/.X11-unix/X$display" ]; do
  tries=$((tries + 1))
  if [ "$tries" -gt 300 ] || ! kill -0 "$xvfb_pid" 2>/dev/null; then
    say "the virtual X server did not start: $(tail -n 5 "$results/xvfb.log")"
    echo 1 >"$results/bench-xcb.status"
    break
  fi
  sleep 0.1
done
if [ -S "/tmp/.X11-unix/X$display" ]; then
  run_bench bench-xcb QT_QPA_PLATFORM=xcb DISPLAY=":$display"
fi
kill "$xvfb_pid" 2>/dev/null
wait "$xvfb_pid"

stop_gadgets "$gadget_pid"
wait "$gadget_pid"
journalctl -b --no-pager -o short-monotonic >"$results/journal.txt" 2>&1
