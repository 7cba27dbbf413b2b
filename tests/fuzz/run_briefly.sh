#!/bin/sh

# SPDX-FileCopyrightText: 2026 ZELMORA BootLoader developers
# SPDX-License-Identifier: Apache-2.0

# Runs a libFuzzer target for a few seconds from the committed inputs, for CTest. New inputs
# go to a scratch folder removed afterwards, so every run starts from the same corpus and
# takes the same time.
#
#   run_briefly.sh <fuzz target> <seconds> <input folder>...
set -eu
target="$1"
seconds="$2"
shift 2
scratch="$(mktemp -d)"
trap 'rm -rf "$scratch"' EXIT
"$target" -max_total_time="$seconds" -timeout=30 -print_final_stats=1 "$scratch" "$@"
