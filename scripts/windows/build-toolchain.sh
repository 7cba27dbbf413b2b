#!/usr/bin/env bash
# SPDX-FileCopyrightText: 2026 ZELMORA BootLoader developers
# SPDX-License-Identifier: Apache-2.0

# Builds what the Windows build of the programs needs and Debian does not package: Qt 6 for
# 64-bit Windows, cross-built with Debian's mingw-w64 (POSIX threads) from the archive's own
# qt6-base source package, against the machine's Qt host tools (moc, rcc, uic). Cached by the
# Qt source version, the compiler's version and this script:
#
#   scripts/windows/build-toolchain.sh
#
# Prints the cache folder (its qt/ holds the installed Qt, its mingw.cmake the compiler
# settings). A second run with nothing changed returns at once; the first needs root (the
# packages, a deb-src entry) and takes about 45 minutes on two cores, niced.
#
# Only what the programs and tests use is built: Core, Gui, Widgets, Test, the Windows and
# offscreen platform plugins and the Windows styles. No Vulkan, no D-Bus. OpenGL stays on: the
# Windows platform plugin does not compile without it (it becomes dynamic OpenGL, opengl32 at
# run time). Debian's source leaves out the Wintab header the Windows plugin's tablet input
# would use, so tablet events are turned off.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
repo=$(cd "$here/../.." && pwd)
# shellcheck source=windows-common.sh
. "$here/windows-common.sh"
# shellcheck source=../lib/deb-src.sh
. "$repo/scripts/lib/deb-src.sh"

dir=$(windows_toolchain_dir)
if windows_toolchain_ready "$dir"; then
  echo "$dir"
  exit 0
fi
[ "$(id -u)" -eq 0 ] || windows_die "no up-to-date Windows toolchain in $dir, and building one" \
  "needs root (packages, deb-src entry); run this script as root once"

nice_run() { nice -n 19 "$@"; }

"$repo/scripts/install-packages.sh" windows >&2
version=$(windows_qt_version)
[ -n "$version" ] || windows_die "apt knows no qt6-base source version (run apt-get update as root)"
echo "windows: building Qt $version for Windows (x86_64-w64-mingw32, POSIX threads) in $dir" >&2
start=$(date +%s)
rm -f "$dir/stamp"
mkdir -p "$dir"

# The source tree and the build folder are kept between runs, so an interrupted build goes on
# where it stopped.
if [ ! -f "$dir/src/CMakeLists.txt" ]; then
  ensure_deb_src qt6-base windows || windows_die "no deb-src entry for qt6-base"
  rm -rf "$dir/download" "$dir/src.part"
  mkdir -p "$dir/download"
  (cd "$dir/download" && nice_run apt-get source -qq --download-only "qt6-base=$version" >/dev/null 2>&1) ||
    windows_die "apt-get source qt6-base=$version failed"
  nice_run dpkg-source --no-check -x "$dir"/download/qt6-base_*.dsc "$dir/src.part" >/dev/null
  mv "$dir/src.part" "$dir/src"
fi

# The compiler settings, kept beside the installed Qt: Qt's own toolchain file loads them
# from there when the project is configured.
cat >"$dir/mingw.cmake" <<'CMAKE'
# 64-bit Windows with Debian's mingw-w64 compilers, POSIX threads.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR AMD64)
set(CMAKE_C_COMPILER x86_64-w64-mingw32-gcc-posix)
set(CMAKE_CXX_COMPILER x86_64-w64-mingw32-g++-posix)
set(CMAKE_RC_COMPILER x86_64-w64-mingw32-windres)
set(CMAKE_FIND_ROOT_PATH /usr/x86_64-w64-mingw32)
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
CMAKE

host_cmake=$(dirname "$(dirname "$(dpkg -L qt6-base-dev | grep -m1 '/Qt6HostInfoConfig.cmake$')")")
[ -d "$host_cmake" ] || windows_die "qt6-base-dev has no Qt6HostInfo CMake folder"

if [ ! -f "$dir/build/build.ninja" ]; then
  rm -rf "$dir/build"
  nice_run cmake -G Ninja -S "$dir/src" -B "$dir/build" \
    -DCMAKE_TOOLCHAIN_FILE="$dir/mingw.cmake" -DCMAKE_BUILD_TYPE=Release \
    -DCMAKE_INSTALL_PREFIX="$dir/qt" \
    -DQT_HOST_PATH=/usr -DQT_HOST_PATH_CMAKE_DIR="$host_cmake" \
    -DQT_BUILD_EXAMPLES=OFF -DQT_BUILD_TESTS=OFF -DQT_BUILD_BENCHMARKS=OFF \
    -DFEATURE_dbus=OFF -DFEATURE_vulkan=OFF -DFEATURE_tabletevent=OFF \
    -DFEATURE_sql=OFF -DFEATURE_network=OFF -DFEATURE_printsupport=OFF \
    -DFEATURE_concurrent=OFF -DFEATURE_xml=OFF -DFEATURE_opengl=ON \
    -DFEATURE_system_zlib=OFF -DFEATURE_system_pcre2=OFF -DFEATURE_system_harfbuzz=OFF \
    -DFEATURE_system_freetype=OFF -DFEATURE_system_png=OFF -DFEATURE_system_jpeg=OFF \
    -DFEATURE_system_doubleconversion=OFF -DFEATURE_system_libb2=OFF \
    -DFEATURE_icu=OFF -DFEATURE_sql_sqlite=OFF \
    >"$dir/configure.log" 2>&1 ||
    { tail -40 "$dir/configure.log" >&2; rm -rf "$dir/build"; windows_die "Qt's configure failed: $dir/configure.log"; }
fi

nice_run cmake --build "$dir/build" --parallel "${WINDOWS_JOBS:-2}" >"$dir/build.log" 2>&1 ||
  { grep -B2 -A8 -m5 'error' "$dir/build.log" >&2; windows_die "Qt's build failed: $dir/build.log"; }
rm -rf "$dir/qt"
nice_run cmake --install "$dir/build" >"$dir/install.log" 2>&1 ||
  { tail -20 "$dir/install.log" >&2; windows_die "Qt's install failed: $dir/install.log"; }
for needed in bin/Qt6Core.dll bin/Qt6Gui.dll bin/Qt6Widgets.dll bin/Qt6Test.dll \
  plugins/platforms/qwindows.dll plugins/platforms/qoffscreen.dll \
  plugins/styles/qwindowsvistastyle.dll lib/cmake/Qt6/qt.toolchain.cmake; do
  [ -f "$dir/qt/$needed" ] || windows_die "the Qt build has no $needed"
done

windows_toolchain_key >"$dir/stamp"
seconds=$(($(date +%s) - start))
echo "$seconds" >"$dir/build-seconds"
echo "windows: Qt built in $seconds s ($((seconds / 60)) min) on $(nproc) cores" >&2
echo "$dir"
