#!/usr/bin/env bash

# SPDX-FileCopyrightText: 2026 ZELMORA BootLoader developers
# SPDX-License-Identifier: Apache-2.0

# Makes the upstream tarball of the Debian source package from the git checkout it lives in:
#
#   scripts/make-orig-tarball.sh OUT_DIR
#
# writes OUT_DIR/<source>_<upstream>.orig.tar.xz and prints its path. It holds the tracked
# files of the working tree but debian/ (uncommitted changes included; a new file counts once
# it is added with git add), under <source>-<upstream>/.
#
# The archive takes an upstream version's tarball once, so it depends on nothing but the files:
# no commit id, every time stamp the date of debian/changelog's first entry of this upstream
# version, owner root, modes 0644 and 0755. A -2 upload of the same files makes the same bytes.
set -euo pipefail
cd "$(dirname "$0")/.."
die() { echo "make-orig-tarball: $*" >&2; exit 1; }

out=${1:?usage: scripts/make-orig-tarball.sh OUT_DIR}
[ -d "$out" ] || die "no such folder: $out"
git rev-parse --is-inside-work-tree >/dev/null 2>&1 ||
  die "$PWD is not a git checkout: the upstream tarball is made from the tracked files"

package=$(dpkg-parsechangelog -l debian/changelog -S Source)
upstream=$(dpkg-parsechangelog -l debian/changelog -S Version)
upstream=${upstream#*:}
upstream=${upstream%-*}
# The oldest entry of this upstream version: later revisions (-2, -3) add entries above it.
epoch=$(dpkg-parsechangelog -l debian/changelog --all --format rfc822 |
  awk -v up="$upstream" '
    /^Version: / { v = $2; sub(/^[0-9]+:/, "", v); sub(/-[^-]*$/, "", v) }
    /^Timestamp: / && v == up { t = $2 }
    END { print t }')
[ -n "$epoch" ] || die "debian/changelog has no entry of version $upstream"

# A tree, not a commit: git archive stamps a commit's id and time into the archive.
changes=$(git stash create 2>/dev/null || true)
tree=$(git rev-parse "${changes:-HEAD}^{tree}")
tarball=$out/${package}_$upstream.orig.tar.xz
git -c tar.umask=0022 archive --format=tar --prefix="$package-$upstream/" "$tree" -- . ':(exclude)debian' |
  python3 -c '
import sys, tarfile

epoch = int(sys.argv[1])
src = tarfile.open(fileobj=sys.stdin.buffer, mode="r|")
dst = tarfile.open(fileobj=sys.stdout.buffer, mode="w|", format=tarfile.PAX_FORMAT)
for member in src:
    member.mtime = epoch
    member.uid = member.gid = 0
    member.uname = member.gname = "root"
    dst.addfile(member, src.extractfile(member) if member.isreg() else None)
dst.close()
' "$epoch" | xz -6 --threads=1 >"$tarball.part"
mv "$tarball.part" "$tarball"
echo "$tarball"
