#!/usr/bin/env bash
# SPDX-FileCopyrightText: 2026 ZELMORA BootLoader developers
# SPDX-License-Identifier: Apache-2.0

# The demo's Windows build under Wine, on a virtual X server of its own: the window with
# Windows' own platform plugin and style programs the sample once (Alt+P, the sample's path
# typed into the file dialog, Enter), a screenshot of the finished window is saved, and the
# demo closes with Alt+Z.
#
#   scripts/windows/run-demo-wine.sh [SCREENSHOT.png]
#
# Uses the Windows build in build/windows (scripts/windows/build.sh); the screenshot goes to
# build/windows/demo-screenshot.png unless named. Exits 77 without the cached Qt for Windows.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
repo=$(cd "$here/../.." && pwd)
# shellcheck source=windows-common.sh
. "$here/windows-common.sh"
# shellcheck source=../lib/virtual-display.sh
. "$repo/scripts/lib/virtual-display.sh"
windows_toolchain_or_skip
export ZELMORA_WINDOWS_QT="$WINDOWS_DIR/qt"

cd "$repo"
demo=build/windows/src/demo/BootLoaderDemo.exe
if [ ! -f "$demo" ]; then
  cmake --preset windows >/dev/null
  cmake --build --preset windows --target BootLoaderDemo >/dev/null
fi
shot=${1:-build/windows/demo-screenshot.png}

work=$(mktemp -d)
XVFB_PID=''
demo_pid=''
cleanup() {
  [ -n "$demo_pid" ] && kill "$demo_pid" 2>/dev/null && wait "$demo_pid" 2>/dev/null
  [ -n "$XVFB_PID" ] && kill "$XVFB_PID" 2>/dev/null && wait "$XVFB_PID" 2>/dev/null
  rm -rf "$work"
}
trap cleanup EXIT

fail() {
  echo "run-demo-wine: $*" >&2
  [ -s "$work/demo.out" ] && { echo "--- the demo's output:" >&2; tail -n 20 "$work/demo.out" >&2; }
  [ -s "$work/demo.err" ] && { echo "--- its errors:" >&2; tail -n 20 "$work/demo.err" >&2; }
  exit 1
}

start_xvfb "$work" || fail "Xvfb did not start"
within 30 xdpyinfo >/dev/null 2>&1 || fail "Xvfb on $DISPLAY does not answer"

QT_QPA_PLATFORM=windows "$here/wine-run.sh" "$demo" >"$work/demo.out" 2>"$work/demo.err" &
demo_pid=$!

within 120 grep -q '^SAMPLE: ' "$work/demo.out" || fail "the demo did not start"
sample=$(sed -n 's/^SAMPLE: //p' "$work/demo.out" | tr -d '\r')
window=$(timeout 60 xdotool search --sync --onlyvisible --name '^ZELMORA BootLoader V1\.1$' | head -n 1) ||
  fail "the demo's window did not show"
within 30 grep -q '^LOG: Wykryto BootLoader' "$work/demo.out" || fail "the bootloader was not found"

title='Wybierz plik do zaprogramowania'
dialog_open() { xdotool search --onlyvisible --name "$title" >/dev/null; }
press() { xdotool windowfocus --sync "$1" && xdotool key --clearmodifiers "$2"; }

for attempt in 1 2 3 4 5; do
  press "$window" alt+p
  within 5 dialog_open && break
done
dialog_open || fail "Alt+P opened no file dialog"
dialog=$(xdotool search --onlyvisible --name "$title" | head -n 1)
xdotool windowfocus --sync "$dialog"
sleep 1
xdotool type --delay 30 "$sample"
sleep 0.5
for attempt in 1 2 3; do
  press "$dialog" Return
  within 5 bash -c "! xdotool search --onlyvisible --name '$title' >/dev/null" && break
done
within 180 grep -q '^LOG: KONIEC\.' "$work/demo.out" || fail "the run did not end"

echo "Status log:"
tr -d '\r' <"$work/demo.out" | awk '/^LOG-BEGIN$/ { n = 0; next } /^LOG: / { log_[n++] = substr($0, 6) }
     END { for (i = 0; i < n; i++) print "  " log_[i] }'

eval "$(xdotool getwindowgeometry --shell "$window")"
import -window root -crop "${WIDTH}x${HEIGHT}+${X}+${Y}" +repage "$shot"
echo "Screenshot of the finished window: $shot"

press "$window" alt+z
within 30 bash -c "! kill -0 $demo_pid 2>/dev/null" || fail "Alt+Z did not close the demo"
wait "$demo_pid" || fail "the demo exited with an error"
demo_pid=''
