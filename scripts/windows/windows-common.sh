# SPDX-FileCopyrightText: 2026 ZELMORA BootLoader developers
# SPDX-License-Identifier: Apache-2.0

# shellcheck shell=bash
# What the Windows scripts share: where the cross-built Qt is cached and when it is up to date.

windows_die() {
  echo "windows: $*" >&2
  exit 1
}

windows_cache_root() {
  local home=${HOME:-$(getent passwd "$(id -u)" | cut -d: -f6)}
  echo "${ZELMORA_WINDOWS_CACHE:-${XDG_CACHE_HOME:-$home/.cache}/zelmora-windows}"
}

# The archive's qt6-base version, as apt knows it (no deb-src entry needed). The host tools
# the cross build uses come from the same version.
windows_qt_version() {
  apt-cache show --no-all-versions qt6-base-dev 2>/dev/null | sed -n 's/^Version: //p' | head -n1
}

windows_mingw_version() {
  apt-cache show --no-all-versions g++-mingw-w64-x86-64-posix 2>/dev/null |
    sed -n 's/^Version: //p' | head -n1
}

# Changes whenever anything that goes into the build changes: the Qt source, the compiler and
# this build's script.
windows_toolchain_key() {
  local here
  here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
  { cat "$here/build-toolchain.sh"; windows_qt_version; windows_mingw_version; } |
    sha256sum | cut -d' ' -f1
}

windows_toolchain_dir() {
  local version
  version=$(windows_qt_version)
  echo "$(windows_cache_root)/qt-${version//[^A-Za-z0-9.+-]/_}"
}

windows_toolchain_ready() {
  local dir=$1
  [ -f "$dir/stamp" ] && [ "$(cat "$dir/stamp")" = "$(windows_toolchain_key)" ] &&
    [ -f "$dir/qt/lib/cmake/Qt6/qt.toolchain.cmake" ]
}

# The cached toolchain in WINDOWS_DIR, or exit 77 (a skip to CTest and to CI's leg) naming what
# is missing: the checks never build Qt.
windows_toolchain_or_skip() {
  WINDOWS_DIR=$(windows_toolchain_dir)
  if ! windows_toolchain_ready "$WINDOWS_DIR"; then
    echo "windows: SKIPPED: no up-to-date Qt for Windows in $WINDOWS_DIR. Build it once, as" \
      "root, on demand (about 45 minutes on two cores): scripts/windows/build-toolchain.sh"
    exit 77
  fi
}
