#!/usr/bin/env bash

# SPDX-FileCopyrightText: 2026 ZELMORA BootLoader developers
# SPDX-License-Identifier: Apache-2.0

# Builds the libFuzzer targets (clang, AddressSanitizer + UndefinedBehaviorSanitizer) in
# build/fuzz and runs each for the given number of seconds (default 60), starting from its
# committed corpus. New inputs stay in build/fuzz/tests/fuzz/work/<target>; an input that
# breaks a rule or crashes is saved as build/fuzz/tests/fuzz/artifacts/<target>/crash-*.
# Once the fault is fixed, copy it to tests/fuzz/regressions/<target>/ so that fuzz_replay
# runs it in every build from then on.
#
#   scripts/fuzz.sh [seconds] [target...]
set -euo pipefail
cd "$(dirname "$0")/.."
seconds="${1:-60}"
shift || true
targets=("$@")
[ ${#targets[@]} -gt 0 ] || targets=(fuzz_device_data fuzz_programming_run fuzz_command_line)
build=build/fuzz-suite

for tool in clang-14 clang++-14; do
  command -v "$tool" >/dev/null || { echo "$tool is missing: apt-get install clang-14 libclang-rt-14-dev" >&2; exit 1; }
done
# The "fuzz" preset configures build/fuzz-suite: clang-14 with -fsanitize=fuzzer-no-link,address,
# undefined for the libraries; the targets add -fsanitize=fuzzer themselves.
[ -f "$build/build.ninja" ] || cmake --preset fuzz
cmake --build "$build" -j "$(nproc)" --target "${targets[@]}"

export QT_QPA_PLATFORM=offscreen
export ASAN_OPTIONS=detect_leaks=1
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
export LSAN_OPTIONS="suppressions=$PWD/tests/lsan.supp"
status=0
for target in "${targets[@]}"; do
  work="$build/tests/fuzz/work/$target"
  artifacts="$build/tests/fuzz/artifacts/$target"
  mkdir -p "$work" "$artifacts"
  echo "=== $target: ${seconds} s ==="
  inputs=("tests/fuzz/corpus/$target")
  [ -d "tests/fuzz/regressions/$target" ] && inputs+=("tests/fuzz/regressions/$target")
  "$build/tests/fuzz/$target" -max_total_time="$seconds" -timeout=30 -print_final_stats=1 \
    -artifact_prefix="$artifacts/" "$work" "${inputs[@]}" || status=1
done
exit $status
