#!/usr/bin/env bash

# SPDX-FileCopyrightText: 2026 ZELMORA BootLoader developers
# SPDX-License-Identifier: Apache-2.0

# Installs the Debian packages of the named lists in scripts/packages/ that are missing:
#
#   scripts/install-packages.sh LIST...      (demo, headless, deb, test, lab, minimal-install)
#
# As root it runs apt-get itself, otherwise through sudo. Without either it installs nothing:
# it prints the apt-get line to run as root and exits 1.
#
# A package counts as missing only when its files are not on the system: one that dpkg is
# still configuring (triggers pending, half configured) is there, and dpkg, which holds its
# lock meanwhile, finishes it. apt-get waits for that lock (5 minutes at most) rather than
# failing on it.
set -euo pipefail
lists=$(cd "$(dirname "$0")/packages" && pwd)

wanted=()
for list in "$@"; do
  file=$lists/$list.txt
  [ -f "$file" ] || { echo "install-packages: no list '$list' in scripts/packages" >&2; exit 2; }
  mapfile -t -O "${#wanted[@]}" wanted < <(sed 's/#.*//; s/[[:space:]]//g; /^$/d' "$file")
done

# is_missing PACKAGE: dpkg does not know it, or knows it only as removed (its configuration
# files left) or as an installation that broke off while unpacking.
is_missing() {
  local status
  status=$(dpkg-query -W -f='${Status}' "$1" 2>/dev/null) || return 0
  case ${status##* } in
    not-installed | config-files | half-installed | '') return 0 ;;
    *) return 1 ;;
  esac
}

missing=()
for p in "${wanted[@]}"; do
  [[ " ${missing[*]} " != *" $p "* ]] || continue # named by two lists
  ! is_missing "$p" || missing+=("$p")
done
((${#missing[@]})) || exit 0

if [ "$(id -u)" -eq 0 ]; then
  as_root=()
elif command -v sudo >/dev/null; then
  as_root=(sudo)
else
  echo "These Debian packages are missing: ${missing[*]}" >&2
  echo "This user is not root and there is no sudo here. As root, run:" >&2
  echo "  apt-get install --no-install-recommends ${missing[*]}" >&2
  echo "then start this script again." >&2
  exit 1
fi

echo "Installing: ${missing[*]}"
wait_for_lock=(-o DPkg::Lock::Timeout=300)
"${as_root[@]}" apt-get "${wait_for_lock[@]}" update -qq
# Set on the far side of sudo, which starts commands in a clean environment and would drop an
# exported one: no package stops the installation to ask a question.
"${as_root[@]}" env DEBIAN_FRONTEND=noninteractive \
  apt-get "${wait_for_lock[@]}" install -y -qq --no-install-recommends "${missing[@]}"
