#!/usr/bin/env bash

# SPDX-FileCopyrightText: 2026 ZELMORA BootLoader developers
# SPDX-License-Identifier: Apache-2.0

# Builds the project and starts the demo: the program's window over a virtual bootloader,
# with a sample image ready in the open-file dialog's folder. Options go to the demo
# (see --help).
#
# With a display the demo simply opens its window. Without one it runs under a virtual X
# server, programs the sample once (Alt+P, the sample's path typed into the file dialog,
# Enter), saves a screenshot of the finished window and closes with Alt+Z.
#
# It builds only the program and the demo, without the tests, in build/demo (or the folder
# named by BOOTLOADER_BUILD_DIR), after installing what they need: scripts/packages/demo.txt,
# and headless.txt (the virtual X server and its tools) only when there is no display.
set -euo pipefail
cd "$(dirname "$0")/.."

lists=(demo)
[ -n "${DISPLAY:-}" ] || lists+=(headless)
scripts/install-packages.sh "${lists[@]}"
build=${BOOTLOADER_BUILD_DIR:-build/demo}
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DBOOTLOADER_BUILD_TESTS=OFF -DBOOTLOADER_BUILD_BENCH=OFF >/dev/null
cmake --build "$build" --target BootLoaderDemo BootLoader -j "$(nproc)"
demo=$build/src/demo/BootLoaderDemo

if [ -n "${DISPLAY:-}" ]; then
  exec "$demo" "$@"
fi

for tool in Xvfb xdotool xdpyinfo import; do
  command -v "$tool" >/dev/null || {
    echo "No display, and $tool is missing to run the demo without one." >&2
    echo "Install xvfb, xdotool, x11-utils and imagemagick (scripts/install-packages.sh headless does)." >&2
    exit 1
  }
done

work=$(mktemp -d)
# shellcheck source=lib/virtual-display.sh
. scripts/lib/virtual-display.sh
XVFB_PID=''
demo_pid=''
cleanup() {
  [ -n "$demo_pid" ] && kill "$demo_pid" 2>/dev/null && wait "$demo_pid" 2>/dev/null
  [ -n "$XVFB_PID" ] && kill "$XVFB_PID" 2>/dev/null && wait "$XVFB_PID" 2>/dev/null
  rm -rf "$work"
}
trap cleanup EXIT
trap 'exit 130' INT TERM

fail() {
  echo "run-demo: $*" >&2
  [ -s "$work/demo.out" ] && { echo "--- the demo's output:" >&2; tail -n 20 "$work/demo.out" >&2; }
  exit 1
}

start_xvfb "$work" || fail "Xvfb did not start"
within 30 xdpyinfo >/dev/null 2>&1 || fail "Xvfb on $DISPLAY does not answer"

mkdir -m 700 "$work/runtime"
XDG_RUNTIME_DIR=$work/runtime QT_QPA_PLATFORM=xcb "$demo" "$@" >"$work/demo.out" 2>"$work/demo.err" &
demo_pid=$!

within 60 grep -q '^SAMPLE: ' "$work/demo.out" || fail "the demo did not start"
sample=$(sed -n 's/^SAMPLE: //p' "$work/demo.out")
window=$(timeout 60 xdotool search --sync --onlyvisible --name 'ZELMORA BootLoader V1.1' | head -n 1) ||
  fail "the demo's window did not show"
within 30 grep -q '^LOG: Wykryto BootLoader' "$work/demo.out" || fail "the bootloader was not found"

dialog_open() { xdotool search --onlyvisible --name 'Wybierz plik do zaprogramowania' >/dev/null; }
press() { xdotool windowfocus --sync "$1" && xdotool key --clearmodifiers "$2"; }

echo "Programming $sample on the virtual bootloader..."
# The buttons come on once the device has answered its info command.
for attempt in 1 2 3 4 5; do
  press "$window" alt+p
  within 5 dialog_open && break
done
dialog_open || fail "Alt+P opened no file dialog"
dialog=$(xdotool search --onlyvisible --name 'Wybierz plik do zaprogramowania' | head -n 1)
xdotool windowfocus --sync "$dialog"
xdotool type --delay 30 "$sample"
sleep 0.5
# A first Enter may only close the completion list under the file-name field.
for attempt in 1 2 3; do
  press "$dialog" Return
  within 5 bash -c '! xdotool search --onlyvisible --name "Wybierz plik do zaprogramowania" >/dev/null' && break
done
within 120 grep -q '^LOG: KONIEC\.$' "$work/demo.out" || fail "the run did not end"

# The last mirrored state of the status log is the window's.
echo "Status log:"
awk '/^LOG-BEGIN$/ { n = 0; next } /^LOG: / { log_[n++] = substr($0, 6) }
     END { for (i = 0; i < n; i++) print "  " log_[i] }' "$work/demo.out"

shot=$build/demo-screenshot.png
eval "$(xdotool getwindowgeometry --shell "$window")"
import -window root -crop "${WIDTH}x${HEIGHT}+${X}+${Y}" +repage "$shot"
echo "Screenshot of the finished window: $shot"

press "$window" alt+z
within 20 bash -c "! kill -0 $demo_pid 2>/dev/null" || fail "Alt+Z did not close the demo"
wait "$demo_pid" || fail "the demo exited with an error"
demo_pid=''
