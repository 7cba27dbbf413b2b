#!/usr/bin/env bash
# Builds the Debian packages the way a Debian build does: the compiler and linker flags of
# dpkg-buildflags with every hardening feature on (fortify, stack protector, read-only
# relocations bound at start), a tree with only what the packages install
# (BOOTLOADER_PROGRAM_ONLY: no tests, benchmarks, fuzzers or demo), then CPack.
#
#   scripts/build-deb.sh [BUILD_DIR] [-DNAME=value...]
#
# BUILD_DIR defaults to build/deb; the packages land in BUILD_DIR/packages. The -D options go
# to CMake, e.g. the packager's own contacts:
#   scripts/build-deb.sh -DBOOTLOADER_MAINTAINER="Jan Kowalski <jan@example.org>" \
#     -DBOOTLOADER_HOMEPAGE=https://example.org/zelmora/
# Needs scripts/packages/demo.txt and deb.txt (scripts/setup.sh installs them).
set -euo pipefail
cd "$(dirname "$0")/.."
source_dir=$PWD

build=build/deb
if [ $# -gt 0 ] && [ "${1#-}" = "$1" ]; then
  build=$1
  shift
fi
mkdir -p "$build"
build=$(cd "$build" && pwd)

for tool in dpkg-buildflags dpkg-shlibdeps file cmake cpack; do
  command -v "$tool" >/dev/null || { echo "build-deb: $tool is missing; run scripts/setup.sh first" >&2; exit 1; }
done

# dpkg-buildflags maps the source folder to "." in debug information: it must run from there.
export DEB_BUILD_MAINT_OPTIONS=hardening=+all
cflags() { (cd "$source_dir" && dpkg-buildflags --get "$1"); }
# CMake takes no CPPFLAGS (where _FORTIFY_SOURCE is); debhelper folds them in the same way.
cxxflags="$(cflags CXXFLAGS) $(cflags CPPFLAGS)"
ldflags=$(cflags LDFLAGS)

# The flags are passed on every run, so that a tree configured before gets them too.
cmake -S "$source_dir" -B "$build" -G Ninja \
  -DCMAKE_BUILD_TYPE=None \
  -DCMAKE_INSTALL_PREFIX=/usr \
  -DBOOTLOADER_PROGRAM_ONLY=ON \
  -DCMAKE_CXX_FLAGS="$cxxflags" \
  -DCMAKE_EXE_LINKER_FLAGS="$ldflags" \
  -DCMAKE_SHARED_LINKER_FLAGS="$ldflags" \
  "$@" >/dev/null
cmake --build "$build" -j "$(nproc)"

rm -rf "$build/packages"
(cd "$build" && cpack -G DEB -B "$build/packages") >"$build/cpack.log" 2>&1 || {
  cat "$build/cpack.log" >&2
  echo "build-deb: cpack failed" >&2
  exit 1
}
echo "build-deb: packages:"
for deb in "$build"/packages/*.deb; do
  echo "  $deb"
done
echo "build-deb: Maintainer: $(dpkg-deb -f "$deb" Maintainer), Homepage: $(dpkg-deb -f "$deb" Homepage)"
