#!/usr/bin/env bash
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
# the job folder (console log, journal, results) for a look afterwards.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
# shellcheck source=lab-common.sh
. "$here/lab-common.sh"

[ $# -eq 1 ] || lab_die "usage: $0 BUILD_DIR"
build=$(cd "$1" && pwd)
source_dir=$(cd "$here/../.." && pwd)
test_rel=tests/lab/test_lab_scenarios
station_rel=tests/lab/test_lab_station
flash_rel=src/cli/zelmora-flash
gadget_rel=src/sim/gadget/zelmora-gadget
rule=$source_dir/packaging/linux/70-zelmora-bootloader.rules

[ -x "$build/$test_rel" ] || lab_die "$build/$test_rel is not built"
[ -x "$build/$gadget_rel" ] || lab_die "$build/$gadget_rel is not built"
[ -x "$build/$station_rel" ] || lab_die "$build/$station_rel is not built"
[ -x "$build/$flash_rel" ] || lab_die "$build/$flash_rel is not built"
[ -f "$rule" ] || lab_die "the udev rule $rule is missing"
command -v qemu-system-x86_64 >/dev/null || lab_die "qemu-system-x86_64 is missing: install $(lab_host_packages)"

lab=$(lab_dir)
if ! lab_ready "$lab"; then
  echo "lab: not built yet (or out of date), building it in $lab"
  started=$SECONDS
  status=0
  timeout -k 10 1200 bash "$here/build-lab-or-skip.sh" || status=$?
  [ "$status" = 77 ] && exit 77
  [ "$status" = 0 ] || lab_die "building the lab failed"
  echo "lab: built in $((SECONDS - started)) s"
fi

job=$(mktemp -d "${TMPDIR:-/tmp}/zelmora-lab.XXXXXX")
qemu_pid=''
cleanup() {
  if [ -n "$qemu_pid" ] && kill -0 "$qemu_pid" 2>/dev/null; then
    kill "$qemu_pid" 2>/dev/null
    wait "$qemu_pid" 2>/dev/null || true
  fi
  if [ "${LAB_KEEP:-0}" = 1 ]; then
    echo "lab: job folder kept: $job"
  else
    rm -rf "$job"
  fi
}
trap cleanup EXIT
trap 'exit 130' INT TERM

cp "$here/guest/guest-run.sh" "$rule" "$job/"
printf 'TEST=%s\nSTATION_TEST=%s\nFLASH=%s\nGADGET=%s\nLAB_USER=%s\n' \
  "$test_rel" "$station_rel" "$flash_rel" "$gadget_rel" "$LAB_USER" >"$job/paths"
mkdir -m 0777 "$job/results"

limit=${LAB_TIMEOUT:-780}
echo "lab: booting the guest (limit $limit s)"
started=$SECONDS
share() { echo "local,path=$1,mount_tag=$2,security_model=none$3"; }
# The guest's disk is used as a snapshot: the cached image never changes.
timeout -k 10 "$limit" qemu-system-x86_64 \
  -machine pc -accel tcg,thread=multi -cpu max -smp 2 -m 1024 \
  -nographic -no-reboot \
  -kernel "$lab/vmlinuz" -initrd "$lab/initrd.gz" \
  -append "console=ttyS0 panic=-1 quiet loglevel=4 systemd.show_status=0" \
  -drive "file=$lab/root.img,format=raw,if=virtio,snapshot=on" \
  -virtfs "$(share "$build" build ",readonly=on")" \
  -virtfs "$(share "$job" job "")" \
  </dev/null >"$job/console.log" 2>&1 &
qemu_pid=$!
set +e
wait "$qemu_pid"
qemu_status=$?
set -e
qemu_pid=''
took=$((SECONDS - started))

show_console() {
  echo "--- the guest's console (last lines):"
  tail -n 40 "$job/console.log" | sed 's/\r$//'
}
grep -a '^lab-guest: ' "$job/console.log" | sed 's/\r$//' || true
if [ "$qemu_status" = 124 ] || [ "$qemu_status" = 137 ]; then
  show_console
  lab_die "the guest did not finish within $limit s; stopped it"
fi
[ -f "$job/guest-run.status" ] || {
  show_console
  lab_die "the guest ended (qemu status $qemu_status) before the scenarios did"
}

# Each scenario's result line, and the details of every failure.
failed=0
for phase in without-rule station-without-rule with-rule station-with-rule; do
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
echo "lab: guest run took $took s"
if [ "$failed" != 0 ]; then
  lab_die "scenarios failed"
fi
echo "lab: all scenarios passed"
