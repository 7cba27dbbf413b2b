#!/usr/bin/env bash

# SPDX-FileCopyrightText: 2026 ZELMORA BootLoader developers
# SPDX-License-Identifier: Apache-2.0

# Starts the real program on a virtual X server (Xvfb) with an argument it does
# not know, and checks that
#   - the window opens all the same (only --help and --version are its own);
#   - its X11 class is the desktop entry's StartupWMClass, so that docks and
#     task bars put the window under its launcher;
#   - its own icon is the 32 x 32 one;
#   - Alt+Z closes it and the program exits 0.
#
#   check-window-class.sh PROGRAM DESKTOP_FILE
#
# Exit status: 0 passed, 1 failed, 77 Xvfb, xdotool or xprop is missing.
set -euo pipefail

usage="usage: check-window-class.sh PROGRAM DESKTOP_FILE"
program=${1:?$usage}
desktop=${2:?$usage}

for tool in Xvfb xdotool xprop; do
    command -v "$tool" >/dev/null || { echo "SKIP: $tool is missing (xvfb, xdotool, x11-utils)" >&2; exit 77; }
done

failures=0
fail() { echo "FAIL: $*" >&2; failures=$((failures + 1)); }
pass() { echo "ok: $*"; }

here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
# shellcheck source=../../scripts/lib/virtual-display.sh
source "$here/../../scripts/lib/virtual-display.sh"

work=$(mktemp -d)
XVFB_PID='' program_pid=''
cleanup() {
    [[ -n $program_pid ]] && kill "$program_pid" 2>/dev/null && wait "$program_pid" 2>/dev/null
    [[ -n $XVFB_PID ]] && kill "$XVFB_PID" 2>/dev/null && wait "$XVFB_PID" 2>/dev/null
    rm -rf "$work"
}
trap cleanup EXIT

die() {
    echo "FAIL: $*" >&2
    [[ -s $work/program.err ]] && { echo "--- the program's stderr:" >&2; tail -n 20 "$work/program.err" >&2; }
    exit 1
}

start_xvfb "$work" || die "Xvfb did not start"
unset WAYLAND_DISPLAY QT_QPA_PLATFORM

mkdir -m 700 "$work/runtime"
XDG_RUNTIME_DIR=$work/runtime "$program" --no-such-option >"$work/program.out" 2>"$work/program.err" &
program_pid=$!

window=$(timeout 60 xdotool search --sync --onlyvisible --name 'ZELMORA BootLoader V1.1' | head -n 1) ||
    die "no window after starting $(basename "$program") --no-such-option"
pass "an unknown argument starts the window"

# WM_CLASS = "instance", "class"
wm_class=$(xprop -id "$window" WM_CLASS | sed -n 's/^WM_CLASS([^)]*) = //p')
class=$(sed -E 's/^"[^"]*", "([^"]*)"$/\1/' <<<"$wm_class")
startup_class=$(awk -F= '$1 == "StartupWMClass" { print $2; exit }' "$desktop")
if [[ -n $class && $class == "$startup_class" ]]; then
    pass "window class $class is the desktop entry's StartupWMClass"
else
    fail "WM_CLASS is $wm_class, but the desktop entry says StartupWMClass=$startup_class"
fi

icon=$(xprop -id "$window" -notype _NET_WM_ICON | grep -o 'Icon ([0-9]* x [0-9]*)' | head -n 1)
if [[ $icon == "Icon (32 x 32)" ]]; then
    pass "the window's icon is 32 x 32"
else
    fail "the window's icon: '$icon', expected a 32 x 32 one"
fi

xdotool windowfocus --sync "$window" && xdotool key --clearmodifiers alt+z
within 20 bash -c "! kill -0 $program_pid 2>/dev/null" || die "Alt+Z did not close the program"
status=0
wait "$program_pid" || status=$?
program_pid=''
if [[ $status == 0 ]]; then
    pass "Alt+Z closes it, exit status 0"
else
    fail "the program exited with status $status after Alt+Z"
fi

echo "check-window-class: $failures failed"
((failures == 0))
