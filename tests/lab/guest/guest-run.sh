#!/bin/sh
# One run of the lab's scenarios, inside the guest, as root: plugs the USB machinery in,
# starts the device side (zelmora-gadget, twice: two bootloaders on two controllers), and runs
# the scenarios of the window and of zelmora-flash as the lab's ordinary user, first without
# the project's udev rule (the user must get no access), then with it.
# Results go to the job share, where run-lab.sh on the host reads them.
set -u
job=/lab/job
build=/lab/build
results=$job/results
# shellcheck source=/dev/null
. "$job/paths" # TEST, STATION_TEST, FLASH, GADGET, LAB_USER
mkdir -p "$results"

say() {
  echo "lab-guest: $*" >/dev/ttyS0
  echo "$*"
}
elapsed() { cut -d' ' -f1 /proc/uptime; }

# udev's uaccess tag gives access to the user of the seat's active session; the user logs in
# on the first console at boot.
tries=0
until [ "$(loginctl show-user "$LAB_USER" -p State --value 2>/dev/null)" = active ]; do
  tries=$((tries + 1))
  if [ "$tries" -gt 120 ]; then
    say "no active seat session for $LAB_USER"
    loginctl list-sessions
    exit 1
  fi
  sleep 0.5
done
say "$(elapsed) s: session of $LAB_USER active: $(loginctl list-sessions --no-legend | tr -s ' ' | head -n 3 | tr '\n' ';')"

# Three dummy controllers: one for the bootloader, one for the keyboard next to it, one for a
# second bootloader (zelmora-flash's parallel run).
for module in "dummy_hcd num=3" libcomposite usb_f_hid usbhid hid_generic; do
  # shellcheck disable=SC2086
  modprobe $module || { say "cannot load $module"; exit 1; }
done
mountpoint -q /sys/kernel/config || mount -t configfs configfs /sys/kernel/config
ls /sys/class/udc

socket=/run/zelmora-lab/gadget.sock
socket2=/run/zelmora-lab/gadget2.sock
# start_gadget SOCKET LOG ARGS...: the gadget program in the background; its pid in $started.
start_gadget() {
  socket_path=$1
  log=$2
  shift 2
  "$build/$GADGET" --socket "$socket_path" "$@" >"$log" 2>&1 &
  started=$!
  tries=0
  until [ -S "$socket_path" ]; do
    tries=$((tries + 1))
    if [ "$tries" -gt 100 ] || ! kill -0 "$started" 2>/dev/null; then
      say "the gadget program did not start: $(cat "$log")"
      exit 1
    fi
    sleep 0.1
  done
}
start_gadget "$socket" "$results/gadget.log" --dump "$results/flash-at-exit.bin"
gadget_pid=$started
start_gadget "$socket2" "$results/gadget2.log" --udc dummy_udc.2 --name zelmora-bootloader-2
gadget2_pid=$started

uid=$(id -u "$LAB_USER")
as_user() {
  timeout -k 5 "${LAB_SCENARIO_TIMEOUT:-600}" setpriv --reuid="$LAB_USER" --regid="$LAB_USER" --init-groups \
    env -i PATH=/usr/bin:/bin HOME="/home/$LAB_USER" USER="$LAB_USER" LANG=C.UTF-8 \
    XDG_RUNTIME_DIR="/run/user/$uid" QT_QPA_PLATFORM=offscreen \
    LAB_RULE_INSTALLED="$rule_installed" LAB_GADGET_SOCKET="$socket" \
    LAB_GADGET2_SOCKET="$socket2" LAB_FLASH="$build/$FLASH" "$@"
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

rule=/etc/udev/rules.d/70-zelmora-bootloader.rules
rm -f "$rule"
udevadm control --reload
rule_installed=0
scenarios without-rule "$TEST" accessNeedsTheRule
scenarios station-without-rule "$STATION_TEST" noAccessWithoutTheRule

install -m 0644 "$job/70-zelmora-bootloader.rules" "$rule"
udevadm control --reload
rule_installed=1
functions=$(as_user "$build/$TEST" -functions | sed -n 's/()$//p' | grep -vx accessNeedsTheRule)
# shellcheck disable=SC2086
scenarios with-rule "$TEST" $functions
station=$(as_user "$build/$STATION_TEST" -functions | sed -n 's/()$//p' | grep -vx noAccessWithoutTheRule)
# shellcheck disable=SC2086
scenarios station-with-rule "$STATION_TEST" $station

kill "$gadget_pid" "$gadget2_pid"
tries=0
while { kill -0 "$gadget_pid" || kill -0 "$gadget2_pid"; } 2>/dev/null && [ "$tries" -lt 100 ]; do
  sleep 0.1
  tries=$((tries + 1))
done
kill -9 "$gadget_pid" "$gadget2_pid" 2>/dev/null
wait "$gadget_pid"
echo $? >"$results/gadget.status"
wait "$gadget2_pid"
journalctl -b --no-pager -o short-monotonic >"$results/journal.txt" 2>&1
say "$(elapsed) s: done"
