#!/usr/bin/env bash

# SPDX-FileCopyrightText: 2026 ZELMORA BootLoader developers
# SPDX-License-Identifier: Apache-2.0

# Builds the source package as an archive's build daemon does, then runs its autopkgtests:
#   1. debootstraps a minimal root of this machine's Debian release with only build-essential
#      (the buildd variant), installs the .dsc's Build-Depends there and nothing else, and
#      builds the binary packages from the .dsc as an unprivileged user;
#   2. runs lintian -I --pedantic --display-experimental on what it built;
#   3. runs the package's autopkgtests (debian/tests) with autopkgtest's chroot runner in that
#      root, against the packages built there: never on this machine itself.
#
#   scripts/check-clean-build.sh [DSC]
#
# Without DSC it makes the source package first (scripts/build-deb.sh, into build/deb). The
# results stay in build/clean-build (the packages, build.log, lintian.txt, autopkgtest/).
# On demand, not by the tests: it needs root (debootstrap, chroot) and the Debian archive this
# machine's apt uses, and takes a while. KEEP_ROOT=1 keeps the root afterwards for a look.
set -euo pipefail
cd "$(dirname "$0")/.."

say() { echo "clean-build: $*"; }
die() { echo "clean-build: FAILED: $*" >&2; exit 1; }

[ "$(id -u)" -eq 0 ] || die "needs root (debootstrap, chroot)"
scripts/install-packages.sh clean-build

dsc=${1:-}
if [ -z "$dsc" ]; then
  scripts/build-deb.sh build/deb
  dsc=$(ls build/deb/*.dsc)
fi
[ -f "$dsc" ] || die "no such source package: $dsc"
dsc=$(cd "$(dirname "$dsc")" && pwd)/$(basename "$dsc")

results=$PWD/build/clean-build
rm -rf "$results"
mkdir -p "$results"

# shellcheck source=lib/debian-root.sh
. scripts/lib/debian-root.sh
debian_root_archive

work=$(mktemp -d /var/tmp/zelmora-clean-build.XXXXXX)
root=$work/root
mounted=()
cleanup() {
  debian_root_unmount
  if [ "${KEEP_ROOT:-0}" = 1 ]; then say "root kept in $root"; else rm -rf "$work"; fi
}
trap cleanup EXIT
trap 'exit 130' INT TERM

say "debootstrap --variant=buildd $release from $mirror"
debian_root_make buildd "$root" "$results/debootstrap.log"
debian_root_bind "$root" proc dev
in_root() { chroot "$root" env -i PATH=/usr/sbin:/usr/bin:/sbin:/bin HOME=/root LC_ALL=C.UTF-8 "$@"; }

# The source package, unpacked by an unprivileged user as a build daemon does.
in_root useradd --create-home builder
mkdir -p "$root/home/builder/src"
for f in "$dsc" $(awk '/^Files:/ { on = 1; next } /^[^ ]/ { on = 0 } on { print $3 }' "$dsc" | sort -u); do
  case $f in /*) cp "$f" "$root/home/builder/src/" ;; *) cp "$(dirname "$dsc")/$f" "$root/home/builder/src/" ;; esac
done
in_root chown -R builder: /home/builder/src
name=$(basename "$dsc")

say "apt-get build-dep (Build-Depends of $name, nothing else)"
before=$(in_root dpkg-query -W -f '${Package}\n' | wc -l)
in_root apt-get update -qq >"$results/apt.log" 2>&1 || { cat "$results/apt.log" >&2; die "apt-get update failed"; }
in_root env DEBIAN_FRONTEND=noninteractive apt-get build-dep -y -q --no-install-recommends \
  "/home/builder/src/$name" >>"$results/apt.log" 2>&1 ||
  { tail -n 30 "$results/apt.log" >&2; die "installing the Build-Depends failed"; }
after=$(in_root dpkg-query -W -f '${Package}\n' | wc -l)
say "$((after - before)) packages added to the buildd root"

say "dpkg-buildpackage -b as an unprivileged user"
in_root su builder -c "cd ~/src && dpkg-source -x $name build >/dev/null && cd build &&
  DEB_BUILD_OPTIONS=parallel=$(nproc) dpkg-buildpackage -us -uc -b" >"$results/build.log" 2>&1 ||
  { tail -n 40 "$results/build.log" >&2; die "the build failed (build/clean-build/build.log)"; }
cp "$root"/home/builder/src/*.deb "$root"/home/builder/src/*.changes "$root"/home/builder/src/*.buildinfo "$results/"
say "built: $(cd "$results" && ls ./*.deb | sed 's|^\./||' | tr '\n' ' ')"

# Everything built in the root, and the source package it came from.
changes=$(ls "$results"/*.changes)
# initial-upload-closes-no-bugs waits for the ITP bug of a first upload to Debian (README).
if lintian -I --pedantic --display-experimental --tag-display-limit 0 --fail-on none \
  --suppress-tags initial-upload-closes-no-bugs \
  "$dsc" "$changes" >"$results/lintian.txt" 2>&1 &&
  ! grep -Eq '^[EWIPX]: ' "$results/lintian.txt"; then
  say "lintian -I --pedantic --display-experimental: nothing to say (but initial-upload-closes-no-bugs)"
else
  cat "$results/lintian.txt" >&2
  die "lintian (above)"
fi

say "autopkgtest (chroot runner in the buildd root)"
status=0
autopkgtest --no-built-binaries --output-dir "$results/autopkgtest" \
  "$results"/*.deb "$root/home/builder/src/build/" -- chroot "$root" >"$results/autopkgtest.log" 2>&1 || status=$?
sed -n '/^[a-z][a-z0-9-]* *\(PASS\|FAIL\|SKIP\|FLAKY\)/p' "$results/autopkgtest.log" | sort -u
# 0: all passed; 2: some were skipped, none failed; 8: only superficial tests ran (all of
# debian/tests is superficial: the programs answer without a device), so 8 passes when one
# of them passed and none failed.
case $status in
0 | 2) ;;
8) grep -Eq '^[a-z][a-z0-9-]* +PASS' "$results/autopkgtest.log" &&
  ! grep -Eq '^[a-z][a-z0-9-]* +FAIL' "$results/autopkgtest.log" ||
  die "autopkgtest ran no test (status 8; build/clean-build/autopkgtest.log)" ;;
*) die "autopkgtest exited with status $status (build/clean-build/autopkgtest.log)" ;;
esac
say "PASSED"
