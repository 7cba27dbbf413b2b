#!/usr/bin/env bash
# Builds and runs the whole test suite, in the normal build and in the sanitizer build.
set -euo pipefail
cd "$(dirname "$0")/.."
status=0
for preset in default asan; do
  echo "=== $preset build ==="
  scripts/setup.sh "$preset"
  echo "=== $preset tests ==="
  ctest --preset "$preset" -j 2 || status=1
done
exit $status
