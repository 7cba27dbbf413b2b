#!/usr/bin/env bash

# SPDX-FileCopyrightText: 2026 ZELMORA BootLoader developers
# SPDX-License-Identifier: Apache-2.0

# Counts what scripts/run.sh and scripts/test.sh install on a fresh Debian: debootstraps a
# minimal root of this machine's Debian release (minbase, brought up to date from the same
# suites as this machine's apt: the release, its updates and security), and asks apt-get there,
# installing nothing, what the package lists each command installs would take with
# --no-install-recommends: the packages, the download and the disk space. Prints the README's
# table, and the date and archive it was counted against.
#
#   scripts/count-setup-sizes.sh
#
# The lists of each command, as run-demo.sh and setup.sh choose them: run.sh installs demo
# (and headless without a display), test.sh what setup.sh does (demo, headless, deb, test; lab
# too as root). On demand, as root (debootstrap, chroot), with the Debian archive at hand;
# about as long as a debootstrap.
set -euo pipefail
cd "$(dirname "$0")/.."

say() { echo "count-setup-sizes: $*" >&2; }
die() { echo "count-setup-sizes: FAILED: $*" >&2; exit 1; }
[ "$(id -u)" -eq 0 ] || die "needs root (debootstrap, chroot)"
scripts/install-packages.sh minimal-install >&2

# shellcheck source=lib/debian-root.sh
. scripts/lib/debian-root.sh
debian_root_archive

work=$(mktemp -d /var/tmp/zelmora-sizes.XXXXXX)
root=$work/root
mounted=()
cleanup() { debian_root_unmount; rm -rf "$work"; }
trap cleanup EXIT
trap 'exit 130' INT TERM

say "debootstrap --variant=minbase $release from $mirror"
debian_root_make minbase "$root" "$work/debootstrap.log"
debian_root_bind "$root" proc dev
in_root() { chroot "$root" env -i PATH=/usr/sbin:/usr/bin:/sbin:/bin HOME=/root LC_ALL=C.UTF-8 "$@"; }
in_root apt-get update -qq >"$work/apt.log" 2>&1 || { cat "$work/apt.log" >&2; die "apt-get update failed"; }
in_root env DEBIAN_FRONTEND=noninteractive apt-get dist-upgrade -y -qq >>"$work/apt.log" 2>&1 ||
  { tail -n 20 "$work/apt.log" >&2; die "bringing the root up to date failed"; }

# packages LIST...: the packages of the named lists in scripts/packages, once each.
packages() {
  local list
  for list in "$@"; do sed 's/#.*//; s/[[:space:]]//g; /^$/d' "scripts/packages/$list.txt"; done | sort -u
}
# count LABEL LIST...: one table row, from apt-get's own summary of the installation.
count() {
  local label=$1 out
  shift
  # shellcheck disable=SC2046 # one word per package
  out=$(in_root apt-get install --no-install-recommends --assume-no $(packages "$@") 2>&1 || true)
  local new get disk
  new=$(sed -n 's/^[0-9]* upgraded, \([0-9]*\) newly installed.*/\1/p' <<<"$out")
  get=$(sed -n 's/^Need to get \(.*\) of archives\.$/\1/p' <<<"$out")
  disk=$(sed -n 's/^After this operation, \(.*\) of additional disk space will be used\.$/\1/p' <<<"$out")
  [ -n "$new" ] && [ -n "$get" ] && [ -n "$disk" ] || { echo "$out" >&2; die "apt-get did not say what $label takes"; }
  echo "| $label | $new | $get | $disk |"
}

echo "| Command | Packages | Download | On disk |"
echo "|---|---|---|---|"
count '`scripts/run.sh` with a display' demo
count '`scripts/run.sh` without a display' demo headless
count '`scripts/test.sh`' demo headless deb test
count '`scripts/test.sh` as root (with the lab)' demo headless deb test lab
echo
echo "Counted on $(date -u +%F) with \`scripts/count-setup-sizes.sh\`, against $mirror $release" \
  "(minbase, brought up to date from $(awk '{ print $2 }' <<<"$sources" | sort -u | paste -sd' '))."
