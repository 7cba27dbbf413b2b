#!/usr/bin/env bash

# SPDX-FileCopyrightText: 2026 ZELMORA BootLoader developers
# SPDX-License-Identifier: Apache-2.0

# Builds the program and the demo (installing only what they need: scripts/packages/demo.txt,
# and headless.txt without a display) and starts the demo: the real window over a virtual
# bootloader. Without a display it drives one programming run on a virtual X server and saves
# a screenshot. The real program is build/demo/src/ui/zelmora-bootloader.
set -euo pipefail
cd "$(dirname "$0")/.."
exec scripts/run-demo.sh "$@"
