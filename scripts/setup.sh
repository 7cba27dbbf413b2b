#!/usr/bin/env bash

# SPDX-FileCopyrightText: 2026 ZELMORA BootLoader developers
# SPDX-License-Identifier: Apache-2.0

# Installs what building and testing needs (only what is missing), then configures and builds
# one preset (default: "default"). Safe to run again: quick when everything is there.
#
#   scripts/setup.sh [PRESET]
#   scripts/setup.sh --packages      only installs the packages
#
# The package lists are scripts/packages/demo.txt, headless.txt, deb.txt and test.txt; as
# root also lab.txt, for the qemu lab that only root can build (for anyone else its test
# skips).
set -euo pipefail
cd "$(dirname "$0")/.."
preset="${1:-default}"

lists=(demo headless deb test)
[ "$(id -u)" -ne 0 ] || lists+=(lab)
scripts/install-packages.sh "${lists[@]}"
[ "$preset" != --packages ] || exit 0

cmake --preset "$preset" >/dev/null
cmake --build --preset "$preset" -j "$(nproc)"
