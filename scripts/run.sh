#!/usr/bin/env bash
# Builds the program and starts it (the real program, which looks for a real device).
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh default
exec build/default/src/ui/BootLoader "$@"
