#!/usr/bin/env bash

# SPDX-FileCopyrightText: 2026 ZELMORA BootLoader developers
# SPDX-License-Identifier: Apache-2.0

# Builds the lab when it is missing or out of date (build-lab.sh), or, when this user cannot
# (debootstrap and chroot need root), says why and exits 77, which CTest reports as a skip.
# CI runs as root and always gets the lab.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
# shellcheck source=lab-common.sh
. "$here/lab-common.sh"

lab=$(lab_dir)
if ! lab_ready "$lab" && [ "$(id -u)" -ne 0 ]; then
  echo "lab: SKIPPED: no up-to-date lab in $lab, and building one needs root (debootstrap," \
    "chroot). Run the lab tests as root, or build the lab once as root into a folder this user" \
    "can read (sudo ZELMORA_LAB_CACHE=DIR tests/lab/build-lab.sh) and set ZELMORA_LAB_CACHE=DIR."
  exit 77
fi
exec bash "$here/build-lab.sh" "$@"
