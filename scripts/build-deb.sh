#!/usr/bin/env bash

# SPDX-FileCopyrightText: 2026 ZELMORA BootLoader developers
# SPDX-License-Identifier: Apache-2.0

# Builds the Debian source package and its binary packages the way an archive does: an
# upstream tarball made from the source tree (scripts/make-orig-tarball.sh), the packaging
# from debian/, then dpkg-buildpackage (source and binaries, unsigned) in a clean export of both.
#
#   scripts/build-deb.sh [OUT_DIR]
#
# OUT_DIR (default build/deb; new, empty or made by this script) is emptied first; the .orig.tar.xz, .debian.tar.xz, .dsc, the
# .debs (with their -dbgsym packages), .buildinfo and .changes land there, and nothing is
# written outside it. The tarball holds the tracked files as they are in the working tree
# (uncommitted changes included; a new file counts once it is added with git add).
# Installs what it needs (scripts/packages/deb.txt) first.
set -euo pipefail
cd "$(dirname "$0")/.."
source_dir=$PWD
say() { echo "build-deb: $*"; }
die() { echo "build-deb: $*" >&2; exit 1; }

out=${1:-build/deb}
case $out in -*) die "usage: scripts/build-deb.sh [OUT_DIR]" ;; esac

scripts/install-packages.sh deb
git rev-parse --is-inside-work-tree >/dev/null 2>&1 ||
  die "$source_dir is not a git checkout: the upstream tarball is made from its tracked files (from a release tarball, run dpkg-buildpackage in it instead)"

# One version: the upstream part of debian/changelog's newest entry is the project's version.
package=$(dpkg-parsechangelog -l debian/changelog -S Source)
debian_version=$(dpkg-parsechangelog -l debian/changelog -S Version)
upstream=${debian_version%-*}
project_version=$(sed -n 's/^project *(.* VERSION \([0-9.]*\).*/\1/p' CMakeLists.txt | head -n 1)
[ "$upstream" = "$project_version" ] ||
  die "debian/changelog's newest entry is $debian_version, but CMakeLists.txt says $project_version: add an entry for $project_version-1 (dch -v $project_version-1)"

# OUT_DIR is emptied: only a folder under the clone's build/, one this script made, or an
# empty one, so that a mistyped name never costs anyone their files.
mkdir -p "$out"
out=$(cd "$out" && pwd)
marker=.made-by-build-deb
if [ -n "$(ls -A "$out")" ] && [ ! -f "$out/$marker" ] && [[ $out != "$source_dir"/build/* ]]; then
  die "$out holds files build-deb.sh did not make; give an empty or new folder"
fi
find "$out" -mindepth 1 -delete
touch "$out/$marker"

# The working tree's tracked files: a commit made for the archive only (nothing is changed in
# the checkout), or HEAD when nothing is modified. The upstream tarball depends on the files
# alone (scripts/make-orig-tarball.sh), the same for every Debian revision.
changes=$(git stash create 2>/dev/null || true)
tree=${changes:-HEAD}
export_dir=$out/$package-$upstream
say "upstream tarball ${package}_$upstream.orig.tar.xz from $(git rev-parse --short HEAD)${changes:+ with uncommitted changes}"
scripts/make-orig-tarball.sh "$out" >/dev/null
tar -xf "$out/${package}_$upstream.orig.tar.xz" -C "$out"
git archive --format=tar "$tree" -- debian | tar -xf - -C "$export_dir"

say "dpkg-buildpackage in $export_dir"
log=$out/build.log
(cd "$export_dir" &&
  DEB_BUILD_OPTIONS="parallel=$(nproc) ${DEB_BUILD_OPTIONS:-}" dpkg-buildpackage -us -uc) >"$log" 2>&1 || {
  tail -n 40 "$log" >&2
  die "dpkg-buildpackage failed (the whole log: $log)"
}
say "built (log: $log):"
for f in "$out"/*; do
  [ -f "$f" ] && [ "$f" != "$log" ] && echo "  $f"
done
say "check them with: lintian -I --pedantic --display-experimental $out/${package}_${debian_version}_$(dpkg --print-architecture).changes"
say "(it warns initial-upload-closes-no-bugs until the ITP bug of a first upload to Debian is in debian/changelog)"
