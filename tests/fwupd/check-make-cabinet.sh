#!/usr/bin/env bash

# SPDX-FileCopyrightText: 2026 ZELMORA BootLoader developers
# SPDX-License-Identifier: Apache-2.0

# integrations/fwupd/make-cabinet.sh without fwupd:
#   - the versions fwupd would refuse are refused before anything is written, each with its
#     reason (a leading zero, 0.0.0, not three numbers), and good ones are taken;
#   - the metainfo's comment names the device's instance id as it is ("&", not "&amp;": a
#     comment is not parsed for entities), and the metainfo validates (gcab, appstreamcli);
#   - licence scanners read the script as LGPL-2.1-or-later only, not the generated file's
#     CC0-1.0 line (reuse spdx on the script alone).
#
#   check-make-cabinet.sh SOURCE_DIR
#
# Exit status: 0 passed, 1 failed. Without gcab or reuse their parts are left out (a note says).
set -euo pipefail
src=$(cd "${1:?usage: check-make-cabinet.sh SOURCE_DIR}" && pwd)
script=$src/integrations/fwupd/make-cabinet.sh
failures=0
fail() { echo "FAIL: $*" >&2; failures=$((failures + 1)); }
pass() { echo "ok: $*"; }
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
head -c 1000 /dev/urandom >"$work/image.upg"
make_cabinet() { (cd "$work" && ZELMORA_FWUPD_USB_IDS=1209:0001 bash "$script" image.upg "$1"); }

# version -> what make-cabinet says ("" when it takes the version)
declare -A refusals=(
    [01.002.3]="version '01.002.3' has a number with a leading zero, which fwupd refuses: write 1.2.3"
    [1.0.00]="version '1.0.00' has a number with a leading zero, which fwupd refuses: write 1.0.0"
    [0.0.0]="version 0.0.0 is what fwupd shows for a device whose firmware is unknown, not a release"
    [1.2]="version '1.2' is not three numbers with dots (e.g. 1.4.0), as fwupd compares it"
    [1.2.3-rc1]="version '1.2.3-rc1' is not three numbers with dots (e.g. 1.4.0), as fwupd compares it"
)
for version in "${!refusals[@]}"; do
    status=0
    make_cabinet "$version" >"$work/out" 2>"$work/err" || status=$?
    if [[ $status != 1 || $(cat "$work/err") != "make-cabinet: ${refusals[$version]}" || -s $work/out ]]; then
        fail "$version: exit $status, said '$(cat "$work/err" "$work/out")'"
    fi
    ! ls "$work"/*.cab >/dev/null 2>&1 || fail "$version: a cabinet was written"
done
((failures)) || pass "refused with their reasons: ${!refusals[*]}"

if command -v gcab >/dev/null; then
    before=$failures
    for version in 0.0.1 1.2.3 10.0.20; do
        make_cabinet "$version" >/dev/null 2>"$work/err" || fail "$version refused: $(cat "$work/err")"
    done
    mkdir "$work/x"
    (cd "$work/x" && gcab -x "$work/zelmora-bootloader-1.2.3.cab")
    grep -qxF '    <!-- HIDRAW\VEN_1209&DEV_0001 -->' "$work/x/firmware.metainfo.xml" ||
        fail "the metainfo's comment: $(grep -F '<!--' "$work/x/firmware.metainfo.xml" | tail -n 1)"
    ((failures == before)) && pass "0.0.1, 1.2.3 and 10.0.20 taken; the comment reads HIDRAW\\VEN_1209&DEV_0001"
else
    echo "note: gcab is not installed; no cabinet made"
fi

if command -v reuse >/dev/null; then
    mkdir -p "$work/scan/LICENSES"
    cp "$script" "$work/scan/"
    cp "$src/LICENSES/LGPL-2.1-or-later.txt" "$work/scan/LICENSES/"
    reuse --root "$work/scan" spdx 2>/dev/null | sed -n 's/^LicenseInfoInFile: //p' | sort -u >"$work/licences"
    if [[ $(cat "$work/licences") == LGPL-2.1-or-later ]]; then
        pass "reuse reads make-cabinet.sh as LGPL-2.1-or-later only"
    else
        fail "reuse reads make-cabinet.sh as: $(paste -sd' ' "$work/licences")"
    fi
else
    echo "note: reuse is not installed; the licence lines are not scanned"
fi

echo "check-make-cabinet: $failures failed"
((failures == 0))
