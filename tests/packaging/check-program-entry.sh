#!/usr/bin/env bash

# SPDX-FileCopyrightText: 2026 ZELMORA BootLoader developers
# SPDX-License-Identifier: Apache-2.0

# Checks what the programs answer on the command line with no display at all
# (no DISPLAY, WAYLAND_DISPLAY or QT_QPA_PLATFORM), as over SSH or in a script:
#   - zelmora-bootloader --help / -h / --version / -V answer and exit 0;
#   - started with no options, or with any other argument (which starts the
#     window as before), it says in one line that there is no display and
#     exits 1, instead of Qt's abort (134) with advice to reinstall;
#   - the demo's --help answers too;
#   - both programs, with a display named that does not answer (DISPLAY of an X
#     server that is not there, WAYLAND_DISPLAY of a socket that is gone, a
#     platform Qt does not have), say in one line that they cannot reach it
#     and exit 1; the demo with no display at all says so as the program does.
#
#   check-program-entry.sh PROGRAM DEMO VERSION
set -euo pipefail

usage="usage: check-program-entry.sh PROGRAM DEMO VERSION"
program=${1:?$usage}
demo=${2:?$usage}
version=${3:?$usage}

failures=0
fail() { echo "FAIL: $*" >&2; failures=$((failures + 1)); }
pass() { echo "ok: $*"; }

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# expect STATUS STDOUT_RE STDERR_RE COMMAND...: runs COMMAND without a display
# and matches its exit status and its whole stdout and stderr (bash regexes).
expect() {
    local want_status=$1 out_re=$2 err_re=$3 status=0
    shift 3
    env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM \
        timeout -k 5 30 "$@" >"$work/out" 2>"$work/err" </dev/null || status=$?
    local out err
    out=$(cat "$work/out") err=$(cat "$work/err")
    if [[ $status != "$want_status" ]]; then
        fail "$(basename "$1") ${*:2}: exit status $status, expected $want_status; stdout: '$out'; stderr: '$err'"
    elif ! [[ $out =~ ^${out_re}$ ]]; then
        fail "$(basename "$1") ${*:2}: stdout '$out' does not match '$out_re'"
    elif ! [[ $err =~ ^${err_re}$ ]]; then
        fail "$(basename "$1") ${*:2}: stderr '$err' does not match '$err_re'"
    else
        pass "$(basename "$1") ${*:2}: exit $status"
    fi
}

name=$(basename "$program")
help_re="Usage: $name \[--help \| --version\]"$'\n'".*-V, --version +print the version.*"
no_display_re="$name: no display to open the window on [^"$'\n'"]*"

expect 0 "$name $version" "" "$program" --version
expect 0 "$name $version" "" "$program" -V
expect 0 "$help_re" "" "$program" --help
expect 0 "$help_re" "" "$program" -h
# Only the two options are the program's own; an answer wins wherever it stands.
expect 0 "$name $version" "" "$program" -platform xcb --version
expect 1 "" "$no_display_re" "$program"
expect 1 "" "$no_display_re" "$program" --verbose
expect 1 "" "$no_display_re" "$program" some-file.upg

# A display number no X server listens on, by socket file or abstract socket.
free=90
while [[ -e /tmp/.X11-unix/X$free ]] || grep -q "/tmp/.X11-unix/X$free\$" /proc/net/unix; do
    free=$((free + 1))
done
mkdir -m 700 "$work/runtime"
no_server=(env XDG_RUNTIME_DIR="$work/runtime")
# ENVIRONMENT|what the message names
environments=(
    "DISPLAY=:$free|DISPLAY=:$free"
    "DISPLAY=:$free QT_QPA_PLATFORM=xcb|QT_QPA_PLATFORM=xcb, DISPLAY=:$free"
    "WAYLAND_DISPLAY=wayland-gone|WAYLAND_DISPLAY=wayland-gone"
    "WAYLAND_DISPLAY=wayland-gone XDG_SESSION_TYPE=wayland|WAYLAND_DISPLAY=wayland-gone"
    "DISPLAY=:$free WAYLAND_DISPLAY=wayland-gone|DISPLAY=:$free, WAYLAND_DISPLAY=wayland-gone"
    "QT_QPA_PLATFORM=no-such-platform|QT_QPA_PLATFORM=no-such-platform"
)
for row in "${environments[@]}"; do
    IFS='|' read -r variables named <<<"$row"
    read -ra assignments <<<"$variables"
    for binary in "$program" "$demo"; do
        unreachable_re="$(basename "$binary"): cannot reach the display named by ${named//./\\.}; [^"$'\n'"]*"
        expect 1 "" "$unreachable_re" "${no_server[@]}" "${assignments[@]}" "$binary"
    done
done
expect 1 "" "$(basename "$demo"): no display to open the window on [^"$'\n'"]*" "$demo"

expect 0 "Usage: .*BootLoaderDemo \[options\]"$'\n'".*--latency-us <us>.*" "" "$demo" --help

echo "check-program-entry: $failures failed"
((failures == 0))
