# SPDX-FileCopyrightText: 2026 ZELMORA BootLoader developers
# SPDX-License-Identifier: Apache-2.0

# shellcheck shell=bash disable=SC2034
# Booting the cached lab guest for one job: what run-lab.sh and bench-lab.sh share. Sourced
# after lab-common.sh. Kept apart from it because lab-common.sh is part of what the lab is
# built from: a change there would rebuild the lab.
#
# A job is a folder shared with the guest over virtio-9p: the host puts the guest's script
# in as guest-run.sh (with guest/guest-common.sh next to it), the guest's lab-start runs it
# and powers off, and the results come back in the same folder.

lab_here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)

# lab_require_built BUILD_DIR PROGRAM...: each program (relative to the build folder) is built.
lab_require_built() {
  local build=$1 program
  shift
  for program in "$@"; do
    [ -x "$build/$program" ] || lab_die "$build/$program is not built"
  done
  command -v qemu-system-x86_64 >/dev/null ||
    lab_die "qemu-system-x86_64 is missing: install $(lab_host_packages)"
}

# Builds the lab when it is missing or out of date; exits 77 when this user cannot.
lab_ensure_built() {
  local lab started status=0
  lab=$(lab_dir)
  lab_ready "$lab" && return 0
  echo "lab: not built yet (or out of date), building it in $lab"
  started=$SECONDS
  timeout -k 10 1200 bash "$lab_here/build-lab-or-skip.sh" || status=$?
  [ "$status" = 77 ] && exit 77
  [ "$status" = 0 ] || lab_die "building the lab failed"
  echo "lab: built in $((SECONDS - started)) s"
}

# lab_new_job GUEST_SCRIPT: a job folder in $lab_job with the guest's script, the shared
# guest functions, the project's udev rule and an empty results folder. On exit the guest is
# stopped and the folder removed (LAB_KEEP=1 keeps it).
lab_new_job() {
  local rule
  rule=$(cd "$lab_here/../.." && pwd)/packaging/linux/70-zelmora-bootloader.rules
  [ -f "$rule" ] || lab_die "the udev rule $rule is missing"
  lab_job=$(mktemp -d "${TMPDIR:-/tmp}/zelmora-lab.XXXXXX")
  lab_qemu_pid=''
  trap lab_end_job EXIT
  trap 'exit 130' INT TERM
  cp "$1" "$lab_job/guest-run.sh"
  cp "$lab_here/guest/guest-common.sh" "$rule" "$lab_job/"
  mkdir -m 0777 "$lab_job/results"
}

lab_end_job() {
  if [ -n "$lab_qemu_pid" ] && kill -0 "$lab_qemu_pid" 2>/dev/null; then
    kill "$lab_qemu_pid" 2>/dev/null
    wait "$lab_qemu_pid" 2>/dev/null || true
  fi
  if [ "${LAB_KEEP:-0}" = 1 ]; then
    echo "lab: job folder kept: $lab_job"
  else
    rm -rf "$lab_job"
  fi
}

# lab_boot BUILD_DIR LIMIT: boots the guest with the build folder (read-only) and the job
# folder, and waits for it to power off, at most LIMIT seconds. Leaves qemu's status in
# $lab_qemu_status and the seconds it took in $lab_took; prints the guest's own lines.
lab_boot() {
  local build=$1 limit=$2 lab started
  lab=$(lab_dir)
  echo "lab: booting the guest (limit $limit s)"
  started=$SECONDS
  # The guest's disk is used as a snapshot: the cached image never changes.
  timeout -k 10 "$limit" qemu-system-x86_64 \
    -machine pc -accel tcg,thread=multi -cpu max -smp 2 -m 1024 \
    -nographic -no-reboot \
    -kernel "$lab/vmlinuz" -initrd "$lab/initrd.gz" \
    -append "console=ttyS0 panic=-1 quiet loglevel=4 systemd.show_status=0" \
    -drive "file=$lab/root.img,format=raw,if=virtio,snapshot=on" \
    -virtfs "local,path=$build,mount_tag=build,security_model=none,readonly=on" \
    -virtfs "local,path=$lab_job,mount_tag=job,security_model=none" \
    </dev/null >"$lab_job/console.log" 2>&1 &
  lab_qemu_pid=$!
  set +e
  wait "$lab_qemu_pid"
  lab_qemu_status=$?
  set -e
  lab_qemu_pid=''
  lab_took=$((SECONDS - started))
  grep -a '^lab-guest: ' "$lab_job/console.log" | sed 's/\r$//' || true
}

lab_show_console() {
  echo "--- the guest's console (last lines):"
  tail -n 40 "$lab_job/console.log" | sed 's/\r$//'
}

# lab_check_guest_ended LIMIT: the guest ran its job to the end (it did not run out of time or
# stop before the job's script did), else the console's last lines and an exit.
lab_check_guest_ended() {
  if [ "$lab_qemu_status" = 124 ] || [ "$lab_qemu_status" = 137 ]; then
    lab_show_console
    lab_die "the guest did not finish within $1 s; stopped it"
  fi
  [ -f "$lab_job/guest-run.status" ] || {
    lab_show_console
    lab_die "the guest ended (qemu status $lab_qemu_status) before its job did"
  }
}
