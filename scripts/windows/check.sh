#!/usr/bin/env bash
# SPDX-FileCopyrightText: 2026 ZELMORA BootLoader developers
# SPDX-License-Identifier: Apache-2.0

# The Windows leg of the checks: the test suite cross-built and run under Wine, then the
# installer built and tried in a fresh Wine prefix.
#
#   scripts/windows/check.sh
#
# It never builds Qt for Windows: without an up-to-date cached toolchain it exits 77 (a skip)
# and says how to build one (scripts/windows/build-toolchain.sh, as root, once).
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
repo=$(cd "$here/../.." && pwd)
cd "$repo"
# shellcheck source=windows-common.sh
. "$here/windows-common.sh"
windows_toolchain_or_skip

echo "=== windows: build (cross, against $(basename "$WINDOWS_DIR")) and the tests under Wine"
scripts/windows/build.sh --test -j 2
echo "=== windows: installer"
dist=build/windows-dist
scripts/windows/build-installer.sh "$dist" >/dev/null
scripts/windows/check-installer.sh "$dist" "$dist/installed-window.png"
