# SPDX-License-Identifier: LGPL-2.1-or-later
# shellcheck shell=bash
# What the fwupd scripts share: where fwupd's build is cached, and the USB ids setting.

# The lab gadget's ids (pid.codes test ids); for test builds only.
FWUPD_LAB_USB_IDS=1209:0001

fwupd_die() {
  echo "fwupd: $*" >&2
  exit 1
}

fwupd_cache_root() {
  local home=${HOME:-$(getent passwd "$(id -u)" | cut -d: -f6)}
  echo "${ZELMORA_FWUPD_CACHE:-${XDG_CACHE_HOME:-$home/.cache}/zelmora-fwupd}"
}

# The archive's fwupd source version, as apt knows it (no deb-src entry needed).
fwupd_archive_version() {
  apt-cache show --no-all-versions fwupd 2>/dev/null | sed -n 's/^Version: //p' | head -n1
}

# The one USB ids setting: the environment, else the file beside this script.
fwupd_usb_ids() {
  local here ids
  here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
  ids=${ZELMORA_FWUPD_USB_IDS:-$(sed -n 's/^USB_IDS=//p' "$here/usb-ids" | tr -d '[:space:]')}
  echo "$ids"
}

# The cache folder of one fwupd source version built with one set of ids.
fwupd_build_dir() {
  local version=$1 ids=$2
  echo "$(fwupd_cache_root)/fwupd-${version//[^A-Za-z0-9.+-]/_}-${ids/:/-}"
}

# Changes whenever anything that goes into the build changes.
fwupd_key() {
  local here
  here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
  (cd "$here" && find zelmora-bootloader patches build-fwupd.sh fwupd-common.sh -type f | LC_ALL=C sort |
    xargs cat; echo "$1") | sha256sum | cut -d' ' -f1
}

# The cached build for the lab gadget's ids, in FWUPD_DIR. Without an up-to-date one it exits
# 77, which CTest reports as a skip, naming what is missing: the checks never build fwupd.
fwupd_lab_build_or_skip() {
  local ids=$FWUPD_LAB_USB_IDS version
  version=$(fwupd_archive_version)
  FWUPD_DIR=$(fwupd_build_dir "${version:-unknown}" "$ids")
  if [ -z "$version" ] || ! fwupd_ready "$FWUPD_DIR" "$ids"; then
    echo "fwupd: SKIPPED: no up-to-date fwupd build with the plugin in $FWUPD_DIR (fwupd" \
      "${version:-unknown to apt}). Build it once, as root, on demand (about half an hour):" \
      "integrations/fwupd/build-fwupd.sh --lab"
    exit 77
  fi
}

fwupd_ready() {
  local dir=$1 ids=$2
  [ -f "$dir/stamp" ] && [ "$(cat "$dir/stamp")" = "$(fwupd_key "$ids")" ] &&
    [ -x "$dir/prefix/bin/fwupdtool" ]
}

# The folders of a build's prefix that hold shared libraries: the installed fwupdtool carries
# no run path to them.
fwupd_library_path() {
  find "$1/prefix" -name '*.so*' -printf '%h\n' | sort -u | paste -sd:
}
