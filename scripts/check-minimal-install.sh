#!/usr/bin/env bash

# SPDX-FileCopyrightText: 2026 ZELMORA BootLoader developers
# SPDX-License-Identifier: Apache-2.0

# Proves that the packages make programs that start on a Debian installed without
# recommendations: debootstraps a minimal root of this machine's Debian release, installs the
# .debs into it with apt-get --no-install-recommends, starts the installed window there on
# a virtual X server of this machine until it shows and closes it, runs zelmora-flash there
# (--version, and list, which finds no bootloader and says so with status 0), and purges the
# packages again, checking that none of their files is left.
#
#   scripts/check-minimal-install.sh [DEB...]
#
# Without DEBs it builds them first (scripts/build-deb.sh, into build/deb). It installs only
# what it needs here (scripts/packages/minimal-install.txt; deb.txt too when it builds the
# packages). Run on demand, not by the tests: it needs root (debootstrap, chroot) and the
# Debian archive this machine's apt uses, and takes a few minutes. KEEP_ROOT=1 keeps the root
# afterwards for a look.
set -euo pipefail
cd "$(dirname "$0")/.."

say() { echo "minimal-install: $*"; }
die() { echo "minimal-install: FAILED: $*" >&2; exit 1; }

[ "$(id -u)" -eq 0 ] || die "needs root (debootstrap, chroot)"

debs=("$@")
lists=(minimal-install)
[ ${#debs[@]} -gt 0 ] || lists+=(deb)
scripts/install-packages.sh "${lists[@]}"
if [ ${#debs[@]} -eq 0 ]; then
  scripts/build-deb.sh >/dev/null
  # The programs' packages; their -dbgsym packages are not needed to run them.
  mapfile -t debs < <(ls build/deb/*.deb | grep -v -- '-dbgsym_')
fi
for deb in "${debs[@]}"; do
  [ -f "$deb" ] || die "no such package: $deb"
done

# shellcheck source=lib/virtual-display.sh
. scripts/lib/virtual-display.sh
# shellcheck source=lib/debian-root.sh
. scripts/lib/debian-root.sh
debian_root_archive

work=$(mktemp -d /var/tmp/zelmora-minimal.XXXXXX)
root=$work/root
mounted=() XVFB_PID='' program_pid=''
cleanup() {
  [ -n "$program_pid" ] && kill "$program_pid" 2>/dev/null
  [ -n "$XVFB_PID" ] && kill "$XVFB_PID" 2>/dev/null
  wait 2>/dev/null || true
  debian_root_unmount
  if [ "${KEEP_ROOT:-0}" = 1 ]; then say "root kept in $root"; else rm -rf "$work"; fi
}
trap cleanup EXIT
trap 'exit 130' INT TERM

say "debootstrap --variant=minbase $release from $mirror"
debian_root_make minbase "$root" "$work/debootstrap.log"
# The X server's socket folder, shared with the root (the server is started later).
[ -d /tmp/.X11-unix ] || mkdir -m 1777 /tmp/.X11-unix
debian_root_bind "$root" proc sys dev tmp/.X11-unix
mkdir -p "$root/root/debs"
cp "${debs[@]}" "$root/root/debs/"
inside=()
for deb in "${debs[@]}"; do
  inside+=("/root/debs/$(basename "$deb")")
done

before=$(chroot "$root" dpkg-query -W -f '${Package}\n' | wc -l)
say "apt-get install --no-install-recommends ${inside[*]##*/}"
chroot "$root" apt-get update -qq >"$work/apt.log" 2>&1 || { cat "$work/apt.log" >&2; die "apt-get update failed"; }
chroot "$root" env DEBIAN_FRONTEND=noninteractive apt-get install -y -q --no-install-recommends \
  "${inside[@]}" >>"$work/apt.log" 2>&1 || { tail -n 30 "$work/apt.log" >&2; die "installing the packages failed"; }
after=$(chroot "$root" dpkg-query -W -f '${Package}\n' | wc -l)
installed() { chroot "$root" dpkg-query -W -f '${Status}' "$1" 2>/dev/null | grep -q 'ok installed'; }
recommended=$(installed qt6-translations-l10n && echo installed || echo "not installed")
say "installed: $((after - before)) packages added in all; the recommended qt6-translations-l10n is $recommended"

version=$(chroot "$root" env -i PATH=/usr/bin:/bin zelmora-bootloader --version) ||
  die "zelmora-bootloader --version failed in the root"
say "without a display: $version"

start_xvfb "$work" || die "Xvfb did not start"
display=$DISPLAY

chroot "$root" env -i PATH=/usr/bin:/bin HOME=/root DISPLAY="$display" XDG_RUNTIME_DIR=/tmp \
  zelmora-bootloader >"$work/program.out" 2>"$work/program.err" &
program_pid=$!
window=$(timeout 60 xdotool search --sync --onlyvisible --name 'ZELMORA BootLoader V1.1' | head -n 1) || {
  cat "$work/program.err" >&2
  die "the installed program opened no window"
}
say "window up on $display: $(xprop -id "$window" WM_CLASS | sed 's/^WM_CLASS(STRING) = //')"

xdotool windowfocus --sync "$window" && xdotool key --clearmodifiers alt+z
within 20 bash -c "! kill -0 $program_pid 2>/dev/null" || die "Alt+Z did not close the program"
status=0
wait "$program_pid" || status=$?
program_pid=''
[ "$status" = 0 ] || { cat "$work/program.err" >&2; die "the program exited with status $status"; }
say "closed with Alt+Z, exit status 0"

# The station needs no display: in the root as on a headless bench.
in_root() { chroot "$root" env -i PATH=/usr/bin:/bin HOME=/root "$@"; }
flash_version=$(in_root zelmora-flash --version) || die "zelmora-flash --version failed in the root"
say "$flash_version"
status=0
in_root zelmora-flash list >"$work/flash.out" 2>"$work/flash.err" || status=$?
[ "$status" = 0 ] || { cat "$work/flash.out" "$work/flash.err" >&2; die "zelmora-flash list exited with status $status, expected 0 (no bootloader is no error)"; }
say "zelmora-flash list without a bootloader: exit status 0: $(head -n 1 "$work/flash.err")"

# Every package, and every file of theirs (directories are shared with others): dpkg's lists
# before the purge say which.
packages=$(chroot "$root" dpkg-query -W -f '${Package}\n' 'zelmora-*')
# shellcheck disable=SC2086 # one word per package
files=$(chroot "$root" dpkg -L $packages)
# shellcheck disable=SC2086
chroot "$root" env DEBIAN_FRONTEND=noninteractive apt-get purge -y -q $packages \
  >>"$work/apt.log" 2>&1 || die "purging the packages failed"
# shellcheck disable=SC2086
left=$(chroot "$root" sh -c 'for f in "$@"; do if [ -f "$f" ] || [ -L "$f" ]; then echo "$f"; fi; done
  ls -d /usr/bin/zelmora-bootloader /usr/bin/zelmora-flash /usr/share/zelmora-flash \
    /usr/lib/udev/rules.d/70-zelmora-bootloader.rules /usr/share/doc/zelmora-* 2>/dev/null' sh $files || true)
[ -z "$left" ] || die "left behind after purge: $(echo $left)"
say "purged cleanly"
say "PASSED"
