#!/usr/bin/env bash
# SPDX-License-Identifier: LGPL-2.1-or-later
# Checks the plugin against the cached fwupd build only (build-fwupd.sh --lab makes it, on
# demand): the plugin's self test, and a cabinet made by make-cabinet.sh read by that
# fwupdtool. Exits 77, which CTest reports as a skip, when there is no up-to-date build: the
# build takes far longer than a test run may.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
# shellcheck source=fwupd-common.sh
. "$here/fwupd-common.sh"

ids=$FWUPD_LAB_USB_IDS
fwupd_lab_build_or_skip
dir=$FWUPD_DIR
fwupdtool=$dir/prefix/bin/fwupdtool

echo "--- the plugin's self test"
"$dir/build/plugins/zelmora-bootloader/zelmora-bootloader-self-test"

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
head -c 8048 /dev/urandom >"$work/image.upg"
(cd "$work" && ZELMORA_FWUPD_USB_IDS=$ids bash "$here/make-cabinet.sh" image.upg 1.2.3 >/dev/null)

echo "--- fwupdtool reads the cabinet"
LD_LIBRARY_PATH=$(fwupd_library_path "$dir")
export LD_LIBRARY_PATH
export FWUPD_LOCALSTATEDIR=$work/state FWUPD_SYSCONFDIR=$work/etc CACHE_DIRECTORY=$work/cache
mkdir -p "$work/state" "$work/etc" "$work/cache"
"$fwupdtool" --plugins zelmora_bootloader get-details "$work/zelmora-bootloader-1.2.3.cab" \
  >"$work/details.txt" 2>"$work/details.err" || { cat "$work/details.txt" "$work/details.err"; exit 1; }
# fwupdtool has no JSON for get-details: its lines name the GUID and the release.
for want in "GUID: *64b4dd09-ecc1-5451-8289-87cb3a48f4d4" "New version: *1\.2\.3" "Vendor: *ZELMORA"; do
  grep -Eq "$want" "$work/details.txt" ||
    { cat "$work/details.txt"; echo "fwupd: get-details does not show '$want'"; exit 1; }
done
echo "get-details: the device's GUID and release 1.2.3"
echo "fwupd: passed"
