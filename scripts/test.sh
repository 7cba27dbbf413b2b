#!/usr/bin/env bash

# SPDX-FileCopyrightText: 2026 ZELMORA BootLoader developers
# SPDX-License-Identifier: Apache-2.0

# Builds and runs the whole test suite: the normal build (with the real-window acceptance
# test, the Debian packages and, as root, the qemu lab), the sanitizer build, and a short run
# of each fuzz target on its corpus.
#
# Every preset runs even when an earlier one fails to build or to pass; the run ends with one
# line per preset and an overall verdict, and exits 1 if any preset failed. The full output
# of each preset is kept in build/test-logs/<preset>.log.
#
# The Debian packages come first, once for all presets: when some are missing and cannot be
# installed here, it says so (with the apt-get line to run as root) and builds nothing.
set -euo pipefail
cd "$(dirname "$0")/.."
presets=(default asan fuzz)
logs=build/test-logs
mkdir -p "$logs"

echo "=== packages"
if ! scripts/setup.sh --packages; then
  echo
  echo "overall: NOT RUN: Debian packages the tests need are missing (see above)"
  exit 1
fi

# listed HEADING LOG: the names of the tests in CTest's closing list under HEADING.
listed() {
  awk -v heading="$1" '$0 == heading { on = 1; next }
                       on && /^[ \t]+[0-9]+ - / { print $3; next }
                       { on = 0 }' "$2"
}

declare -A verdict
failed=()
for preset in "${presets[@]}"; do
  log=$logs/$preset.log
  started=$SECONDS
  echo "=== $preset: build"
  status=0
  scripts/setup.sh "$preset" 2>&1 | tee "$log" || status=$?
  if ((status != 0)); then
    verdict[$preset]="FAILED to build (exit $status)"
  else
    echo "=== $preset: tests"
    ctest --preset "$preset" -j 2 2>&1 | tee -a "$log" || status=$?
    # CTest's own count, e.g. "96% tests passed, 1 tests failed out of 25", and its lists.
    counts=$(grep -E '^[0-9]+% tests passed' "$log" | tail -n 1 || true)
    skipped=$(listed 'The following tests did not run:' "$log" | wc -w)
    if ((status != 0)); then
      names=$(listed 'The following tests FAILED:' "$log" | paste -sd ' ')
      verdict[$preset]="FAILED: ${counts:-no test summary (ctest exit $status)}${names:+: $names}"
    else
      verdict[$preset]="passed: $counts, $skipped skipped"
    fi
  fi
  [[ ${verdict[$preset]} == passed* ]] || failed+=("$preset")
  verdict[$preset]+=" ($((SECONDS - started)) s)"
done

# The Windows leg (scripts/windows/check.sh: the tests under Wine and the installer) is run
# on demand until the whole suite passes under Wine; see the README's Windows section.
legs=("${presets[@]}")

echo
echo "=== summary (logs in $logs)"
for preset in "${legs[@]}"; do
  printf '%-8s %s\n' "$preset" "${verdict[$preset]}"
done
if ((${#failed[@]})); then
  echo "overall: FAILED (${failed[*]})"
  exit 1
fi
echo "overall: PASSED (${#presets[@]} presets)"
