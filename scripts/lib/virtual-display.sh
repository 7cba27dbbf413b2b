# SPDX-FileCopyrightText: 2026 ZELMORA BootLoader developers
# SPDX-License-Identifier: Apache-2.0

# shellcheck shell=bash
# For the scripts that show a window where there may be no display: waiting for a condition,
# and a virtual X server of their own. Sourced; needs bash.

# within SECONDS COMMAND...: retries COMMAND every 0.2 s until it succeeds; fails once
# SECONDS have passed.
within() {
  local deadline=$((SECONDS + $1))
  shift
  until "$@"; do
    ((SECONDS < deadline)) || return 1
    sleep 0.2
  done
}

# start_xvfb WORK_DIR: starts Xvfb on a display number it picks itself (a fixed one may be
# taken), exports DISPLAY, and leaves the server's process id in XVFB_PID for the caller to
# stop. Fails if the server does not come up within 30 s.
start_xvfb() {
  Xvfb -displayfd 3 -screen 0 1024x768x24 -nolisten tcp 3>"$1/display" 2>"$1/xvfb.log" &
  XVFB_PID=$!
  within 30 grep -q . "$1/display" || return 1
  export DISPLAY=":$(head -n 1 "$1/display")"
}
