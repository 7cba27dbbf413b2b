#!/usr/bin/env bash
# Builds and runs the whole test suite: the normal build (with the real-window acceptance
# test and the qemu lab), the sanitizer build, and a short run of each fuzz target on its
# corpus.
set -euo pipefail
cd "$(dirname "$0")/.."
status=0
for preset in default asan fuzz; do
  echo "=== $preset build ==="
  scripts/setup.sh "$preset"
  echo "=== $preset tests ==="
  ctest --preset "$preset" -j 2 || status=1
done
exit $status
