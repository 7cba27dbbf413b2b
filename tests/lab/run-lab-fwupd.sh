#!/usr/bin/env bash

# SPDX-FileCopyrightText: 2026 ZELMORA BootLoader developers
# SPDX-License-Identifier: Apache-2.0

# fwupd through the real kernel: boots the cached lab guest and runs test_lab_fwupd there,
# which drives fwupdtool with the ZELMORA plugin against the gadget bootloader over hidraw.
# Uses only what is cached: fwupd's build (integrations/fwupd/build-fwupd.sh --lab) and the
# lab; exits 77 (a skip) with the reason when either is missing, and never builds them. The
# guest image holds no fwupd: fwupdtool goes into the job folder with the libraries it needs
# beside it, taken from this machine (the same Debian release as the guest).
#
# Usage: run-lab-fwupd.sh [--record OUT_DIR] BUILD_DIR
# --record runs only the recording of an install for fwupd's emulated-device test, and puts
# the recording and its cabinet into OUT_DIR (integrations/fwupd/record-emulation.sh); there a
# missing cache is an error, not a skip.
# Environment: LAB_TIMEOUT (seconds for the guest run, default 480), LAB_KEEP=1.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
repo=$(cd "$here/../.." && pwd)
# shellcheck source=lab-common.sh
. "$here/lab-common.sh"
# shellcheck source=lab-boot.sh
. "$here/lab-boot.sh"
# shellcheck source=../../integrations/fwupd/fwupd-common.sh
. "$repo/integrations/fwupd/fwupd-common.sh"

record=''
if [ "${1:-}" = --record ]; then
  [ $# -eq 3 ] || lab_die "usage: $0 [--record OUT_DIR] BUILD_DIR"
  record=$(cd "$2" && pwd) || lab_die "no folder $2"
  shift 2
fi
[ $# -eq 1 ] || lab_die "usage: $0 [--record OUT_DIR] BUILD_DIR"
build=$(cd "$1" && pwd)
# A skip where a test runs, an error where a recording was asked for.
lab_skip() {
  [ -z "$record" ] || lab_die "$*"
  echo "lab: SKIPPED: $*"
  exit 77
}
test_rel=tests/lab/test_lab_fwupd
gadget_rel=src/sim/gadget/zelmora-gadget
lab_require_built "$build" "$test_rel" "$gadget_rel"

ids=$FWUPD_LAB_USB_IDS
version=$(fwupd_archive_version)
fwupd=$(fwupd_build_dir "${version:-unknown}" "$ids")
if [ -z "$version" ] || ! fwupd_ready "$fwupd" "$ids"; then
  lab_skip "no up-to-date fwupd build with the plugin in $fwupd. Build it once, as" \
    "root, on demand: integrations/fwupd/build-fwupd.sh --lab"
fi
if ! lab_ready "$(lab_dir)"; then
  lab_skip "no up-to-date lab in $(lab_dir). Build it once, as root, on demand:" \
    "tests/lab/build-lab.sh"
fi

lab_new_job "$here/guest/fwupd-run.sh"
job=$lab_job
printf 'FWUPD_TEST=%s\nGADGET=%s\nLAB_USER=%s\nFWUPD_RECORD=%s\n' "$test_rel" "$gadget_rel" \
  "$LAB_USER" "${record:+1}" >"$job/paths"

# fwupdtool, its libraries and data, and every library it loads that is not the C library's:
# the guest has none of fwupd's.
mkdir -p "$job/fwupd/libs"
cp -a "$fwupd/prefix" "$job/fwupd/prefix"
libdir=$(cd "$job/fwupd/prefix" && dirname "$(find . -name 'libfwupd.so.*' | head -n1)")
libdir=${libdir#./}
# Every folder of the prefix that holds a shared library (the installed run paths name this
# machine's folders, which the guest does not have).
guest_path=$(cd "$job/fwupd/prefix" && find . -name '*.so*' -printf '/lab/job/fwupd/prefix/%h\n' |
  sed 's|/\./|/|' | sort -u | tr '\n' ':')
host_path=$(find "$fwupd/prefix" -name '*.so*' -printf '%h\n' | sort -u | tr '\n' ':')
LD_LIBRARY_PATH=$host_path ldd "$fwupd/prefix/bin/fwupdtool" |
  awk '$2 == "=>" && $3 ~ /^\// { print $3 }' |
  grep -vE '/(libc|libm|libpthread|libdl|librt|ld-linux[^/]*)\.so' |
  grep -v "^$fwupd/" | while read -r lib; do cp -L "$lib" "$job/fwupd/libs/"; done
cat >"$job/fwupd/fwupdtool" <<SH
#!/bin/sh
# fwupdtool from the job folder, with its own libraries, data and a state of its own.
here=/lab/job/fwupd
mkdir -p /run/fwupd-lab/state /run/fwupd-lab/cache
export LD_LIBRARY_PATH=${guest_path}\$here/libs
export FWUPD_DATADIR=\$here/prefix/share FWUPD_SYSCONFDIR=\$here/prefix/etc
export FWUPD_LIBDIR_PKG=\$here/prefix/$libdir/fwupd-2.0.20
export FWUPD_DATADIR_QUIRKS=\$here/prefix/share/fwupd/quirks.d
export FWUPD_LOCALSTATEDIR=/run/fwupd-lab/state STATE_DIRECTORY=/run/fwupd-lab/state
export CACHE_DIRECTORY=/run/fwupd-lab/cache
exec \$here/prefix/bin/fwupdtool "\$@"
SH
chmod +x "$job/fwupd/fwupdtool"

# The cabinets: the image (ImageStart 2048, 8,048 bytes), one for another device's GUID, one
# with an image too large for the device, and the recording's (ImageStart 512, 2,302 bytes).
mkdir -p "$job/cabs"
python3 - "$job/cabs" <<'PY'
import sys
d = sys.argv[1]
open(f"{d}/image.upg", "wb").write(bytes(((i * 197 + 11) ^ (i >> 8)) & 0xFF for i in range(8048)))
open(f"{d}/large.upg", "wb").write(bytes((i * 7) & 0xFF for i in range(2048 + 65581)))
open(f"{d}/record.upg", "wb").write(bytes(((i * 61 + 5) ^ (i >> 7)) & 0xFF for i in range(2302)))
PY
(cd "$job/cabs" && ZELMORA_FWUPD_USB_IDS=$ids bash "$repo/integrations/fwupd/make-cabinet.sh" image.upg 1.0.0 >/dev/null &&
  mv zelmora-bootloader-1.0.0.cab good.cab &&
  ZELMORA_FWUPD_GUID=2c6b1e0e-0000-5000-8000-000000000001 bash "$repo/integrations/fwupd/make-cabinet.sh" image.upg 1.0.0 >/dev/null &&
  mv zelmora-bootloader-1.0.0.cab other-guid.cab &&
  ZELMORA_FWUPD_USB_IDS=$ids bash "$repo/integrations/fwupd/make-cabinet.sh" large.upg 1.0.0 >/dev/null &&
  mv zelmora-bootloader-1.0.0.cab too-large.cab &&
  ZELMORA_FWUPD_USB_IDS=$ids bash "$repo/integrations/fwupd/make-cabinet.sh" record.upg 1.0.0 >/dev/null &&
  mv zelmora-bootloader-1.0.0.cab record.cab) || lab_die "making the cabinets failed"

limit=${LAB_TIMEOUT:-480}
lab_boot "$build" "$limit"
lab_check_guest_ended "$limit"

out=$job/results/fwupd.txt
status=$(cat "$job/results/fwupd.status" 2>/dev/null || echo 1)
grep -E '^(PASS|FAIL!|SKIP|QWARN|Totals)|^ +Loc:|^ +(Actual|Expected)' "$out" 2>/dev/null || true
echo "lab: guest run took $lab_took s"
if [ "$status" != 0 ] || ! grep -q '^Totals: .* 0 failed' "$out"; then
  echo "--- full output:"
  cat "$out" 2>/dev/null || true
  echo "--- the device side's log:"
  cat "$job/results/gadget.log" 2>/dev/null || true
  lab_die "fwupd scenarios failed"
fi
if [ -n "$record" ]; then
  for file in install-emulation.zip install.cab; do
    [ -s "$job/results/record/$file" ] || lab_die "the guest made no $file"
  done
  cp "$job/results/record/install-emulation.zip" "$job/results/record/install.cab" "$record/"
  echo "lab: recorded: $record/install-emulation.zip, $record/install.cab"
  exit 0
fi
echo "lab: fwupd scenarios passed"
