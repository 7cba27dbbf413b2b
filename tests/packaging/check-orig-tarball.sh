#!/usr/bin/env bash

# SPDX-FileCopyrightText: 2026 ZELMORA BootLoader developers
# SPDX-License-Identifier: Apache-2.0

# The upstream tarball depends on the upstream version's files alone: in a clone of the source
# tree, scripts/make-orig-tarball.sh makes it for the newest changelog entry (-1), then once
# more after a later commit that adds a -2 entry (another commit id, another time); the two
# must be the same bytes, as the archive accepts only one tarball per upstream version. Also:
# every member dated by the first entry of that version, owned by root, and the tarball holds
# exactly the tracked files but debian/.
#
#   check-orig-tarball.sh SOURCE_DIR
#
# Exit status: 0 passed, 1 failed, 77 a tool is missing or SOURCE_DIR is no git checkout.
set -euo pipefail
src=$(cd "${1:?usage: check-orig-tarball.sh SOURCE_DIR}" && pwd)
for tool in git dpkg-parsechangelog xz python3; do
    command -v "$tool" >/dev/null || { echo "SKIP: $tool not installed" >&2; exit 77; }
done
git -C "$src" rev-parse --is-inside-work-tree >/dev/null 2>&1 ||
    { echo "SKIP: $src is not a git checkout" >&2; exit 77; }

failures=0
fail() { echo "FAIL: $*" >&2; failures=$((failures + 1)); }
pass() { echo "ok: $*"; }

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
clone=$work/clone
git clone -q --shared --no-hardlinks "$src" "$clone"
# The script and its changelog as they are in the tree under test, committed in the clone.
cp "$src/scripts/make-orig-tarball.sh" "$clone/scripts/"
cp "$src/debian/changelog" "$clone/debian/"
commit() {
    git -C "$clone" -c user.name=test -c user.email=test@zelmora.example add -A
    GIT_AUTHOR_DATE=$1 GIT_COMMITTER_DATE=$1 \
        git -C "$clone" -c user.name=test -c user.email=test@zelmora.example commit -q --allow-empty -m "$2"
}
commit "2026-01-01T00:00:00Z" "state under test"

mkdir "$work/one" "$work/two"
first=$("$clone/scripts/make-orig-tarball.sh" "$work/one") || { fail "make-orig-tarball.sh failed"; exit 1; }

version=$(dpkg-parsechangelog -l "$clone/debian/changelog" -S Version)
upstream=${version%-*}
source_pkg=$(dpkg-parsechangelog -l "$clone/debian/changelog" -S Source)
{
    echo "$source_pkg ($upstream-99) unstable; urgency=medium"
    echo
    echo "  * A later Debian revision of the same upstream version."
    echo
    echo " -- Test <test@zelmora.example>  Wed, 01 Sep 2027 08:00:00 +0000"
    echo
    cat "$clone/debian/changelog"
} >"$work/changelog"
mv "$work/changelog" "$clone/debian/changelog"
commit "2027-09-01T08:00:01Z" "debian revision -99"
second=$("$clone/scripts/make-orig-tarball.sh" "$work/two") || { fail "make-orig-tarball.sh failed for -99"; exit 1; }

[[ ${first##*/} == "${source_pkg}_$upstream.orig.tar.xz" ]] || fail "the tarball is named ${first##*/}"
if cmp -s "$first" "$second"; then
    pass "revisions -1 and -99 of $upstream: one upstream tarball ($(sha256sum <"$first" | cut -c1-16)…)"
else
    fail "a later Debian revision of $upstream changes the upstream tarball"
fi

# What is in it: each member's date, owner and mode, and the file list.
oldest=$(dpkg-parsechangelog -l "$src/debian/changelog" --all --format rfc822 |
    awk -v up="$upstream" '/^Version: / { v = $2; sub(/-[^-]*$/, "", v) } /^Timestamp: / && v == up { t = $2 } END { print t }')
python3 - "$first" "$oldest" "$source_pkg-$upstream/" >"$work/members" 2>"$work/members.err" <<'PY' || { cat "$work/members.err" >&2; fail "the members above"; }
import sys, tarfile
path, epoch, prefix = sys.argv[1], int(sys.argv[2]), sys.argv[3]
bad = []
with tarfile.open(path) as tar:
    if tar.pax_headers:
        bad.append(f"a global header: {tar.pax_headers}")
    for m in tar:
        if m.mtime != epoch or (m.uid, m.gid, m.uname, m.gname) != (0, 0, "root", "root"):
            bad.append(f"{m.name}: mtime {m.mtime}, owner {m.uname}/{m.gname} {m.uid}/{m.gid}")
        if m.mode not in (0o644, 0o755):
            bad.append(f"{m.name}: mode {m.mode:o}")
        if m.isreg():
            print(m.name[len(prefix):])
for line in bad[:20]:
    print(line, file=sys.stderr)
sys.exit(1 if bad else 0)
PY
git -C "$clone" ls-files -- . ':(exclude)debian' | LC_ALL=C sort >"$work/tracked"
LC_ALL=C sort "$work/members" >"$work/members.sorted"
cmp -s "$work/tracked" "$work/members.sorted" ||
    fail "the tarball's files are not the tracked files but debian/: $(diff "$work/tracked" "$work/members.sorted" | head -5 | tr '\n' ' ')"
((failures)) || pass "$(wc -l <"$work/tracked") files, each dated $(date -u -d "@$oldest" +%F), owner root, no commit id"

echo "check-orig-tarball: $failures failed"
((failures == 0))
