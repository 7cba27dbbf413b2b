#!/usr/bin/env bash
# SPDX-License-Identifier: LGPL-2.1-or-later
# Builds fwupd from the Debian archive's source package with the ZELMORA bootloader plugin
# added, and caches the result by source version, plugin and USB ids:
#
#   integrations/fwupd/build-fwupd.sh [--lab]
#
# --lab uses the lab gadget's USB ids (for tests); otherwise the ids come from
# ZELMORA_FWUPD_USB_IDS or the usb-ids file beside this script. Prints the cache folder; its
# prefix/bin/fwupdtool is fwupd's standalone tool with the plugin built in; the folder is the
# only thing on standard output, everything else goes to standard error. A second run with
# nothing changed returns at once. The first needs root (deb-src entry, build dependencies).
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
repo=$(cd "$here/../.." && pwd)
# shellcheck source=fwupd-common.sh
. "$here/fwupd-common.sh"
# shellcheck source=../../scripts/lib/deb-src.sh
. "$repo/scripts/lib/deb-src.sh"

ids=$(fwupd_usb_ids)
case ${1:-} in
  --lab) ids=$FWUPD_LAB_USB_IDS ;;
  "") ;;
  *) echo "usage: $0 [--lab]" >&2; exit 2 ;;
esac
[ -n "$ids" ] || fwupd_die "no USB ids: set USB_IDS=VID:PID in $here/usb-ids or" \
  "ZELMORA_FWUPD_USB_IDS, or pass --lab for the lab gadget's test ids"
[[ $ids =~ ^[0-9A-Fa-f]{4}:[0-9A-Fa-f]{4}$ ]] ||
  fwupd_die "USB ids '$ids' are not VID:PID in four hex digits each (e.g. 1209:0001)"
ids=${ids^^}

version=$(fwupd_archive_version)
[ -n "$version" ] || fwupd_die "apt knows no fwupd package (run apt-get update as root)"
dir=$(fwupd_build_dir "$version" "$ids")
if fwupd_ready "$dir" "$ids"; then
  echo "$dir"
  exit 0
fi
[ "$(id -u)" -eq 0 ] || fwupd_die "no up-to-date build in $dir, and building one needs root" \
  "(deb-src entry, build dependencies); run this script as root once"

nice_run() { nice -n 19 "$@"; }

echo "fwupd: building fwupd $version with the zelmora-bootloader plugin ($ids) in $dir" >&2
start=$(date +%s)
rm -f "$dir/stamp"

# The source tree and the build folder are kept between runs: after a change of the plugin
# only what depends on it is built again.
if [ ! -f "$dir/src/meson.build" ]; then
  ensure_deb_src fwupd fwupd || fwupd_die "no deb-src entry for fwupd"
  "$repo/scripts/install-packages.sh" fwupd-build >&2
  if apt-get -s build-dep fwupd 2>/dev/null | grep -q '^Inst '; then
    echo "fwupd: installing fwupd's build dependencies from the archive" >&2
    DEBIAN_FRONTEND=noninteractive nice_run apt-get build-dep -y -qq --no-install-recommends \
      fwupd >/dev/null
  fi
  rm -rf "$dir"
  mkdir -p "$dir/download"
  (cd "$dir/download" && nice_run apt-get source -qq --download-only fwupd >/dev/null 2>&1) ||
    fwupd_die "apt-get source fwupd failed"
  nice_run dpkg-source --no-check -x "$dir"/download/fwupd_*.dsc "$dir/src.part" >/dev/null
  mv "$dir/src.part" "$dir/src"
fi

# fwupd's own code, changed where it fails with this machine's libraries (see patches/): each
# patch is applied once, also to a tree kept from an earlier run.
for patch in "$here"/patches/*.patch; do
  if ! patch -d "$dir/src" -p1 -R -s -f --dry-run <"$patch" >/dev/null 2>&1; then
    patch -d "$dir/src" -p1 -s -f --no-backup-if-mismatch <"$patch" >&2 ||
      fwupd_die "$(basename "$patch") does not apply to fwupd $version"
  fi
done

# The plugin goes in as fwupd's own plugins are: a folder under plugins/ and an entry in the
# table plugins/meson.build walks. This build keeps only that entry and fwupd's own test
# plugin, which fwupd's self tests link: building all the others would take most of the time.
plugin=$dir/src/plugins/zelmora-bootloader
rm -rf "$plugin"
cp -r "$here/zelmora-bootloader" "$plugin"
sed "s/@VID@/${ids%%:*}/; s/@PID@/${ids##*:}/" "$plugin/zelmora-bootloader.quirk.in" \
  >"$plugin/zelmora-bootloader.quirk"
rm "$plugin/zelmora-bootloader.quirk.in"
python3 - "$dir/src/plugins/meson.build" <<'PY'
import re, sys
path = sys.argv[1]
text = open(path).read()
text, n = re.subn(r"plugins = \{\n.*?\n\}\n", "plugins = {\n  'test': false,\n  'zelmora-bootloader': false,\n}\n",
                  text, count=1, flags=re.S)
if n != 1:
    sys.exit("fwupd: plugins/meson.build has no plugin table to add to")
open(path, "w").write(text)
PY

# fwupdtool only (no daemon), no docs, man pages, introspection or completions, and nothing
# that the plugin does not use.
if [ ! -f "$dir/build/build.ninja" ]; then
  rm -rf "$dir/build"
  nice_run meson setup "$dir/build" "$dir/src" --prefix "$dir/prefix" \
    --buildtype debugoptimized -Dbuild=standalone -Ddocs=disabled -Dman=false \
    -Dintrospection=disabled -Dtests=true -Dbash_completion=false -Dfish_completion=false \
    -Dpolkit=disabled -Dsystemd=disabled -Dumockdev_tests=disabled -Dbluez=disabled \
    -Dplugin_flashrom=disabled -Dplugin_modem_manager=disabled \
    -Dplugin_uefi_capsule_splash=false -Dpassim=disabled -Dlibdrm=disabled -Dlibmnl=disabled \
    -Dprotobuf=disabled -Dvalgrind=disabled -Dqubes=false -Dmetainfo=false \
    -Dfirmware-packager=false -Dhsi=disabled -Dlvfs=false >"$dir/meson-setup.log" 2>&1 ||
    { tail -30 "$dir/meson-setup.log" >&2; rm -rf "$dir/build"; fwupd_die "meson setup failed"; }
fi

# The plugin first, alone, so that its warnings show at once: fwupd's own warning flags apply
# to it and it must build clean under them. Then the rest.
ninja_run() {
  nice_run ninja -C "$dir/build" -j"${FWUPD_JOBS:-2}" "$@" >>"$dir/ninja.log" 2>&1 ||
    { grep -B2 -A8 -m5 'error' "$dir/ninja.log" >&2; fwupd_die "the build failed: $dir/ninja.log"; }
}
: >"$dir/ninja.log"
ninja_run plugins/zelmora-bootloader/libfu_plugin_zelmora_bootloader.a
if grep -q 'warning:' "$dir/ninja.log"; then
  grep -A4 'warning:' "$dir/ninja.log" >&2
  fwupd_die "the plugin builds with warnings under fwupd's flags"
fi
ninja_run
nice_run meson test -C "$dir/build" --no-rebuild zelmora-bootloader-self-test \
  >"$dir/self-test.log" 2>&1 || { cat "$dir/self-test.log" >&2; fwupd_die "the plugin's self test failed"; }
nice_run meson install -C "$dir/build" --no-rebuild >"$dir/install.log" 2>&1 ||
  { tail -20 "$dir/install.log" >&2; fwupd_die "meson install failed"; }

fwupd_key "$ids" >"$dir/stamp"
echo "fwupd: built in $(($(date +%s) - start)) s" >&2
echo "$dir"
