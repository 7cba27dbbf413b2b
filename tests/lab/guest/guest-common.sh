#!/bin/sh

# SPDX-FileCopyrightText: 2026 ZELMORA BootLoader developers
# SPDX-License-Identifier: Apache-2.0

# shellcheck disable=SC2034
# What the lab's job scripts share inside the guest (guest-run.sh for the scenarios,
# bench-run.sh for the benchmark). They run as root from the job folder the host prepared,
# which holds this file too; they source it first, then the job's `paths` (GADGET, LAB_USER,
# and what the job itself runs).
job=/lab/job
build=/lab/build
results=$job/results
rule=/etc/udev/rules.d/70-zelmora-bootloader.rules

say() {
  echo "lab-guest: $*" >/dev/ttyS0
  echo "$*"
}
elapsed() { cut -d' ' -f1 /proc/uptime; }

# udev's uaccess tag gives access to the user of the seat's active session; the user logs in
# on the first console at boot.
wait_for_seat_session() {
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
}

# load_usb_modules CONTROLLERS: that many dummy USB controllers, the gadget side and the host's
# HID drivers.
load_usb_modules() {
  for module in "dummy_hcd num=$1" libcomposite usb_f_hid usbhid hid_generic; do
    # shellcheck disable=SC2086
    modprobe $module || { say "cannot load $module"; exit 1; }
  done
  mountpoint -q /sys/kernel/config || mount -t configfs configfs /sys/kernel/config
  ls /sys/class/udc
}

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

# stop_gadgets PID...: asks them to end (they unplug their devices), then makes sure.
stop_gadgets() {
  kill "$@"
  tries=0
  while [ "$tries" -lt 100 ]; do
    alive=0
    for pid in "$@"; do
      kill -0 "$pid" 2>/dev/null && alive=1
    done
    [ "$alive" = 0 ] && break
    sleep 0.1
    tries=$((tries + 1))
  done
  kill -9 "$@" 2>/dev/null
}

# The project's rule, as a package installs it.
install_rule() {
  install -m 0644 "$job/70-zelmora-bootloader.rules" "$rule"
  udevadm control --reload
}
remove_rule() {
  rm -f "$rule"
  udevadm control --reload
}

# as_lab_user LIMIT [NAME=VALUE...] PROGRAM ARGS...: runs it as the lab's user, in a clean
# environment with the user's runtime folder and Qt offscreen, for at most LIMIT seconds.
as_lab_user() {
  limit=$1
  shift
  timeout -k 5 "$limit" setpriv --reuid="$LAB_USER" --regid="$LAB_USER" --init-groups \
    env -i PATH=/usr/bin:/bin HOME="/home/$LAB_USER" USER="$LAB_USER" LANG=C.UTF-8 \
    XDG_RUNTIME_DIR="/run/user/$(id -u "$LAB_USER")" QT_QPA_PLATFORM=offscreen "$@"
}
