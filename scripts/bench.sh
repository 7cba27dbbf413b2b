#!/usr/bin/env bash

# SPDX-FileCopyrightText: 2026 ZELMORA BootLoader developers
# SPDX-License-Identifier: Apache-2.0

# Builds and runs the benchmark programs: a whole programming run of the real window over the
# virtual bootloader, against a bare loop of the same reports (bl_bench), and the same for the
# command-line station, one device and eight in parallel, then its automatic mode (plug to
# first report, 32 units at once, the audit log's cost, 1,000 units back to back)
# (bl_bench_station), with the goals beside each figure. Not part of the test suite. Extra arguments go to both (e.g.
# --repetitions 9); BENCH_ONLY=bl_bench or BENCH_ONLY=bl_bench_station runs one of them.
#
# Builds a RelWithDebInfo tree in build/default (configured here if it is not yet), or in
# the folder named by BENCH_BUILD_DIR. For steady figures, run it on an otherwise idle
# machine: the ratios compare runs made a second apart, but a busy neighbour still shows.
set -euo pipefail
cd "$(dirname "$0")/.."
build="${BENCH_BUILD_DIR:-build/default}"

if [ ! -f "$build/CMakeCache.txt" ]; then
  cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DBOOTLOADER_BUILD_BENCH=ON
elif ! grep -q '^BOOTLOADER_BUILD_BENCH:BOOL=ON' "$build/CMakeCache.txt"; then
  cmake "$build" -DBOOTLOADER_BUILD_BENCH=ON
fi
benches=(${BENCH_ONLY:-bl_bench bl_bench_station})
cmake --build "$build" --target "${benches[@]}" -j "$(nproc)"

echo "Build type: $(sed -n 's/^CMAKE_BUILD_TYPE:STRING=//p' "$build/CMakeCache.txt")"
status=0
for b in "${benches[@]}"; do
  "$build/bench/$b" "$@" || status=$?
done
exit $status
