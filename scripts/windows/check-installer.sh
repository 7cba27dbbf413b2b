#!/usr/bin/env bash
# SPDX-FileCopyrightText: 2026 ZELMORA BootLoader developers
# SPDX-License-Identifier: Apache-2.0

# Tries the Windows installer the way a user does, in a fresh Wine prefix with nothing of the
# build on its path:
#
#   scripts/windows/check-installer.sh DIST_DIR [SCREENSHOT.png]
#
# DIST_DIR holds what build-installer.sh made. The check installs silently with zelmora-flash
# added to the PATH, checks the files, the Start-menu entry, the PATH and the uninstaller's
# registration, runs the station from the PATH and the window on a virtual X server (a
# screenshot of it, if a file is named), uninstalls silently and then finds no file and no
# registry key that was not there before. The one exception is NSIS's own copy of the
# uninstaller that ran from the user's Temp folder (~nsuN.tmp\Un.exe): every NSIS uninstaller
# runs from there so that it can delete its folder, and Windows clears it from Temp.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
repo=$(cd "$here/../.." && pwd)
# shellcheck source=../lib/virtual-display.sh
. "$repo/scripts/lib/virtual-display.sh"

dist=${1:?usage: $0 DIST_DIR [SCREENSHOT.png]}
shot=${2:-}
setup=$(find "$dist" -maxdepth 1 -name 'zelmora-bootloader-*-setup.exe' | head -n1)
[ -n "$setup" ] || { echo "check-installer: no installer in $dist" >&2; exit 1; }

fail() {
  echo "check-installer: FAILED: $*" >&2
  exit 1
}

work=$(mktemp -d)
cleanup() {
  [ -n "${XVFB_PID:-}" ] && kill "$XVFB_PID" 2>/dev/null && wait "$XVFB_PID" 2>/dev/null
  WINEPREFIX=$work/prefix wineserver -k 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT
start_xvfb "$work"

# Only what Wine itself needs: nothing of the build, no Qt or compiler folders.
export WINEPREFIX=$work/prefix WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml=" WINEARCH=win64
export PATH=/usr/bin:/bin
unset WINEPATH QT_PLUGIN_PATH QT_QPA_PLATFORM
wineboot -i >/dev/null 2>&1 || fail "wineboot could not make a fresh prefix"
wineserver -w

snapshot() {
  (cd "$WINEPREFIX/drive_c" && find . | LC_ALL=C sort) >"$1.files"
  cat "$WINEPREFIX/system.reg" "$WINEPREFIX/user.reg" | sed -n 's/^\(\[[^]]*\]\).*/\1/p' |
    LC_ALL=C sort -u >"$1.keys"
}
snapshot "$work/before"

echo "check-installer: installing $(basename "$setup") silently" >&2
wine "$setup" /S /ADDTOPATH >/dev/null 2>&1 || fail "the installer exited with status $?"
wineserver -w

dir="$WINEPREFIX/drive_c/Program Files/ZELMORA BootLoader"
for f in zelmora-bootloader.exe zelmora-flash.exe uninstall.exe qt.conf Qt6Core.dll Qt6Gui.dll \
  Qt6Widgets.dll libstdc++-6.dll libgcc_s_seh-1.dll libwinpthread-1.dll platforms/qwindows.dll \
  styles/qwindowsvistastyle.dll translations/qtbase_pl.qm translations/zelmora-flash_pl.qm; do
  [ -f "$dir/$f" ] || fail "the installer did not install $f"
done
[ -f "$WINEPREFIX/drive_c/ProgramData/Microsoft/Windows/Start Menu/Programs/ZELMORA BootLoader.lnk" ] ||
  fail "no Start-menu entry"
wine reg query 'HKLM\Software\Microsoft\Windows\CurrentVersion\Uninstall\ZELMORA BootLoader' \
  /v QuietUninstallString >/dev/null 2>&1 || fail "the uninstaller is not registered"
wine reg query 'HKLM\SYSTEM\CurrentControlSet\Control\Session Manager\Environment' /v Path |
  grep -qi 'C:\\Program Files\\ZELMORA BootLoader' || fail "zelmora-flash's folder is not on the PATH"

# The station, found through the PATH as a user's console finds it.
version=$(wine cmd /c 'zelmora-flash --version' 2>/dev/null | tr -d '\r') ||
  fail "zelmora-flash --version through the PATH failed"
echo "check-installer: zelmora-flash --version: $version" >&2
[[ $version == *1.0.0* ]] || fail "zelmora-flash --version printed '$version'"
status=0
wine "$dir/zelmora-flash.exe" list >"$work/list.out" 2>"$work/list.err" || status=$?
echo "check-installer: zelmora-flash list (no device): status $status, $(tr -d '\r' <"$work/list.err" | head -n1)" >&2
((status == 0)) && grep -q 'No bootloader present' "$work/list.err" ||
  fail "zelmora-flash list without a device gave status $status"

# The window, from where the installer put it, with Windows' own platform plugin and style.
wine "$dir/zelmora-bootloader.exe" >"$work/window.log" 2>&1 &
window_pid=$!
within 60 xdotool search --name '^ZELMORA BootLoader V1\.1$' >/dev/null ||
  { cat "$work/window.log" >&2; fail "the window did not show"; }
sleep 2
if [ -n "$shot" ]; then
  import -window root "$shot" && echo "check-installer: screenshot: $shot" >&2
fi
# Closed as a user does, with its close button ("&Zamknij", Alt+Z); there is no window manager
# on the virtual display to take Alt+F4.
id=$(xdotool search --name '^ZELMORA BootLoader V1\.1$' | head -n1)
xdotool windowfocus --sync "$id" key --clearmodifiers alt+z || true
within 30 bash -c "! kill -0 $window_pid 2>/dev/null" || fail "the window did not close on Alt+Z"
wait "$window_pid" || fail "the window exited with status $?"
wineserver -w

echo "check-installer: uninstalling silently" >&2
wine "$dir/uninstall.exe" /S >/dev/null 2>&1 || fail "the uninstaller exited with status $?"
wineserver -w
snapshot "$work/after"

left_files=$(LC_ALL=C comm -13 "$work/before.files" "$work/after.files" |
  grep -Ev '^\./users/[^/]+/(AppData/Local/)?Temp/~nsu[0-9]+\.tmp(/Un\.exe)?$' || true)
left_keys=$(LC_ALL=C comm -13 "$work/before.keys" "$work/after.keys" || true)
[ -z "$left_files" ] || fail "files left behind after uninstalling:
$left_files"
[ -z "$left_keys" ] || fail "registry keys left behind after uninstalling:
$left_keys"
wine reg query 'HKLM\SYSTEM\CurrentControlSet\Control\Session Manager\Environment' /v Path |
  grep -qi 'ZELMORA BootLoader' && fail "the PATH entry is still there after uninstalling"
echo "check-installer: PASSED (installed, ran, uninstalled leaving nothing)"
