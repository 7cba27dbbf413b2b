#!/usr/bin/env bash
# Builds everything (installing what is missing) and starts the demo: the real window over a
# virtual bootloader. Without a display it drives one programming run on a virtual X server
# and saves a screenshot. The real program is build/default/src/ui/BootLoader.
set -euo pipefail
cd "$(dirname "$0")/.."
exec scripts/run-demo.sh "$@"
