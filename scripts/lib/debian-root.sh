# SPDX-FileCopyrightText: 2026 ZELMORA BootLoader developers
# SPDX-License-Identifier: Apache-2.0

# shellcheck shell=bash
# For the scripts that try the packages in a fresh root of this machine's Debian release:
# the archive to take it from, the root itself, and what it shares with this machine.
# Sourced; needs bash, and `die` from the caller.

# debian_root_archive: sets `release`, `sources` (one "URI suite component" a line: the suites
# of this machine's apt for its release, so that the root gets the library versions the
# packages are built against here) and `mirror`.
debian_root_archive() {
  . /etc/os-release
  release=${VERSION_CODENAME:?no VERSION_CODENAME in /etc/os-release}
  sources=$(apt-get indextargets --format '$(REPO_URI) $(RELEASE) $(COMPONENT)' 'Identifier: Packages' |
    awk -v r="$release" '$2 == r || index($2, r "-") == 1' | sort -u)
  mirror=$(awk -v r="$release" '$2 == r { print $1; exit }' <<<"$sources")
  [ -n "$mirror" ] || die "this machine's apt has no $release archive"
}

# debian_root_make VARIANT ROOT LOG: debootstraps ROOT (debootstrap's output in LOG), gives it
# the same sources and name resolution as this machine, and keeps services from starting in it.
debian_root_make() {
  local variant=$1 root=$2 log=$3
  debootstrap --variant="$variant" "$release" "$root" "$mirror" >"$log" 2>&1 || {
    tail -n 20 "$log" >&2
    die "debootstrap failed"
  }
  awk '{ print "deb", $1, $2, $3 }' <<<"$sources" >"$root/etc/apt/sources.list"
  cp /etc/resolv.conf "$root/etc/resolv.conf"
  printf '#!/bin/sh\nexit 101\n' >"$root/usr/sbin/policy-rc.d"
  chmod +x "$root/usr/sbin/policy-rc.d"
}

# debian_root_bind ROOT DIR...: binds this machine's /DIR at ROOT/DIR. Each mount is added to
# the caller's `mounted` array, for debian_root_unmount.
debian_root_bind() {
  local root=$1 dir
  shift
  for dir in "$@"; do
    mkdir -p "$root/$dir"
    mount --bind "/$dir" "$root/$dir"
    mounted+=("$root/$dir")
  done
}

# debian_root_unmount: undoes the binds in `mounted`, the last first; for an exit trap.
debian_root_unmount() {
  local i
  for ((i = ${#mounted[@]} - 1; i >= 0; i--)); do umount -l "${mounted[i]}" 2>/dev/null || true; done
  mounted=()
}
