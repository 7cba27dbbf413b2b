#!/usr/bin/env bash
# SPDX-License-Identifier: LGPL-2.1-or-later
# Records fwupd's emulation of an install, on demand: boots the lab guest, where the cached
# fwupdtool (build-fwupd.sh --lab) tags the gadget bootloader with emulation-tag and installs
# a small cabinet onto it through the kernel's hidraw, saving what the plugin exchanged with
# the device (FWUPD_EMULATION_SAVE, see patches/). The device's memory is checked against the
# image before anything is kept. Writes into the emulation/ folder beside this script:
#
#   install-emulation.zip   fwupd's emulation archive (one JSON file per install phase)
#   install.cab             the cabinet that was installed
#
# replay-emulation.sh (CTest's fwupd_emulation) replays it without the device.
#
#   integrations/fwupd/record-emulation.sh BUILD_DIR
#
# BUILD_DIR is a build of this project with zelmora-gadget and test_lab_fwupd (see
# tests/lab/README.md). Needs the caches that the lab's fwupd scenarios use; run as the user
# who built them (root).
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
repo=$(cd "$here/../.." && pwd)

[ $# -eq 1 ] || { echo "usage: $0 BUILD_DIR" >&2; exit 2; }
[ -d "$1" ] || { echo "record-emulation: no build folder $1" >&2; exit 2; }
mkdir -p "$here/emulation"
exec bash "$repo/tests/lab/run-lab-fwupd.sh" --record "$here/emulation" "$1"
