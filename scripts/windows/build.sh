#!/usr/bin/env bash
# SPDX-FileCopyrightText: 2026 ZELMORA BootLoader developers
# SPDX-License-Identifier: Apache-2.0

# Builds the programs (BootLoader.exe, zelmora-flash.exe, BootLoaderDemo.exe) and the tests for
# 64-bit Windows against the cached cross-built Qt (the CMake preset `windows`, in
# build/windows), and with --test runs the tests under Wine:
#
#   scripts/windows/build.sh [--test [ctest arguments...]]
#
# Never builds Qt: without an up-to-date one in the cache it says so and exits 77 (a skip).
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
repo=$(cd "$here/../.." && pwd)
# shellcheck source=windows-common.sh
. "$here/windows-common.sh"

windows_toolchain_or_skip
# The preset finds Qt's toolchain file (and the Wine runner the Qt) through this.
export ZELMORA_WINDOWS_QT="$WINDOWS_DIR/qt"

cd "$repo"
cmake --preset windows
cmake --build --preset windows
if [ "${1:-}" = --test ]; then
  shift
  ctest --preset windows "$@"
fi
