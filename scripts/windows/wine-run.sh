#!/usr/bin/env bash
# SPDX-FileCopyrightText: 2026 ZELMORA BootLoader developers
# SPDX-License-Identifier: Apache-2.0

# Runs one Windows program of the build under Wine; the Windows build's
# CMAKE_CROSSCOMPILING_EMULATOR, so that CTest runs the tests through it:
#
#   scripts/windows/wine-run.sh program.exe [arguments...]
#
# The prefix is the build's own and offline: Wine's offers to install Mono and Gecko are turned
# off. The cross-built Qt's DLLs and plugins and mingw-w64's runtime DLLs are on the program's
# path. Without a display the prefix uses Wine's null graphics driver, which is all an
# offscreen test needs; with DISPLAY set, a prefix of its own draws on that X server.
# QT_QPA_PLATFORM is offscreen unless set.
set -euo pipefail
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
repo=$(cd "$here/../.." && pwd)
# shellcheck source=windows-common.sh
. "$here/windows-common.sh"

qt=${ZELMORA_WINDOWS_QT:-$(windows_toolchain_dir)/qt}
[ -d "$qt/bin" ] || windows_die "no cross-built Qt in $qt (build it with scripts/windows/build-toolchain.sh)"
wine=/usr/lib/wine/wine64
[ -x "$wine" ] || wine=$(command -v wine64 || command -v wine) || windows_die "Wine is not installed"
wineserver=/usr/lib/wine/wineserver
[ -x "$wineserver" ] || wineserver=$(command -v wineserver) || windows_die "Wine is not installed"

kind=null
[ -n "${DISPLAY:-}" ] && kind=x11
export WINEPREFIX=${ZELMORA_WINE_PREFIX:-$repo/build/windows-wine/$kind}
export WINEARCH=win64
export WINEDEBUG=${WINEDEBUG:--all}
export WINEDLLOVERRIDES=${WINEDLLOVERRIDES:-mscoree,mshtml=}

# A Unix path as Windows programs under Wine see it (drive Z: is the root).
windows_path() { printf 'Z:%s' "${1//\//\\}"; }

# Made once, by whichever test comes first; the others wait for it.
if [ ! -f "$WINEPREFIX/.ready" ]; then
  mkdir -p "$(dirname "$WINEPREFIX")"
  (
    flock 9
    if [ ! -f "$WINEPREFIX/.ready" ]; then
      "$wine" wineboot --init >/dev/null 2>&1
      if [ "$kind" = null ]; then
        "$wine" reg add 'HKCU\Software\Wine\Drivers' /v Graphics /d null /f >/dev/null 2>&1
      fi
      "$wineserver" -w
      touch "$WINEPREFIX/.ready"
    fi
  ) 9>"$WINEPREFIX.lock"
fi

mingw_runtime=$(find /usr/lib/gcc/x86_64-w64-mingw32 -maxdepth 1 -name '*-posix' | sort -V | tail -n1)
[ -n "$mingw_runtime" ] || windows_die "no mingw-w64 POSIX-thread runtime under /usr/lib/gcc/x86_64-w64-mingw32"
WINEPATH="$(windows_path "$qt/bin");$(windows_path "$mingw_runtime");$(windows_path /usr/x86_64-w64-mingw32/lib)"
QT_PLUGIN_PATH=$(windows_path "$qt/plugins")
export WINEPATH QT_PLUGIN_PATH
export QT_QPA_PLATFORM=${QT_QPA_PLATFORM:-offscreen}
exec "$wine" "$@"
