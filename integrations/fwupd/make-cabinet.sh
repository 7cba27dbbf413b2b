#!/usr/bin/env bash
# SPDX-License-Identifier: LGPL-2.1-or-later
# Packs a bootloader image and its release version into a firmware cabinet for fwupd and the
# LVFS, written into the current folder:
#
#   integrations/fwupd/make-cabinet.sh IMAGE VERSION
#
# The device's GUID comes from the bootloader's USB ids: ZELMORA_FWUPD_USB_IDS or the usb-ids
# file beside this script. RELEASE_NOTES (one paragraph of plain text) overrides the release
# description; ZELMORA_FWUPD_GUID names the GUID outright (a cabinet for another device).
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
# shellcheck source=fwupd-common.sh
. "$here/fwupd-common.sh"

die() { echo "make-cabinet: $*" >&2; exit 1; }
[ $# -eq 2 ] || { echo "usage: $0 IMAGE VERSION" >&2; exit 2; }
image=$1 version=$2

[ -e "$image" ] || die "no such file: $image"
[ -f "$image" ] || die "not a regular file: $image"
[ -r "$image" ] || die "cannot read: $image"
[ -s "$image" ] || die "the image is empty: $image"
[[ $version =~ ^[0-9]+\.[0-9]+\.[0-9]+$ ]] ||
  die "version '$version' is not three numbers with dots (e.g. 1.4.0), as fwupd compares it"
# fwupd refuses a release whose numbers have leading zeros (01.002.3), and 0.0.0, which is what
# it shows for a device whose firmware it does not know.
[[ $version =~ ^(0|[1-9][0-9]*)\.(0|[1-9][0-9]*)\.(0|[1-9][0-9]*)$ ]] ||
  die "version '$version' has a number with a leading zero, which fwupd refuses: write $(
    IFS=. read -r a b c <<<"$version"; echo "$((10#$a)).$((10#$b)).$((10#$c))")"
[ "$version" != 0.0.0 ] ||
  die "version 0.0.0 is what fwupd shows for a device whose firmware is unknown, not a release"
command -v gcab >/dev/null || die "gcab is missing: apt-get install gcab"

# fwupd names the bootloader by its hidraw instance id; the GUID is that id's name-based UUID
# in the DNS namespace, as fwupd hashes instance ids.
instance_id=
guid=${ZELMORA_FWUPD_GUID:-}
if [ -z "$guid" ]; then
  ids=$(fwupd_usb_ids)
  [ -n "$ids" ] || die "no USB ids: set USB_IDS=VID:PID in $here/usb-ids or ZELMORA_FWUPD_USB_IDS"
  [[ $ids =~ ^[0-9A-Fa-f]{4}:[0-9A-Fa-f]{4}$ ]] ||
    die "USB ids '$ids' are not VID:PID in four hex digits each (e.g. 1209:0001)"
  ids=${ids^^}
  instance_id="HIDRAW\\VEN_${ids%%:*}&DEV_${ids##*:}"
  guid=$(python3 -c 'import sys, uuid; print(uuid.uuid5(uuid.NAMESPACE_DNS, sys.argv[1]))' \
    "$instance_id")
fi
[[ $guid =~ ^[0-9a-f]{8}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{12}$ ]] ||
  die "'$guid' is not a GUID in lower-case hex"

notes=${RELEASE_NOTES:-"This release updates the firmware of the ZELMORA device."}
xml_escape() { sed 's/&/\&amp;/g; s/</\&lt;/g; s/>/\&gt;/g'; }
notes=$(printf '%s' "$notes" | xml_escape)
# A comment is not parsed for entities: the instance id goes in as it is (it holds no "--").
comment=${instance_id:+"<!-- $instance_id -->"}

out=$PWD/zelmora-bootloader-$version.cab
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cp "$image" "$work/firmware.bin"
checksum=$(sha256sum "$work/firmware.bin" | cut -d' ' -f1)
# The licence line below is the generated file's, not this script's: licence scanners skip it.
# REUSE-IgnoreStart
cat >"$work/firmware.metainfo.xml" <<XML
<?xml version="1.0" encoding="UTF-8"?>
<!-- SPDX-License-Identifier: CC0-1.0 -->
<component type="firmware">
  <id>com.zelmora.bootloader.firmware</id>
  <name>ZELMORA Device</name>
  <summary>Firmware for ZELMORA devices, written through their bootloader</summary>
  <description>
    <p>
      Updates the firmware of a ZELMORA device while it is in bootloader mode. The bootloader
      erases the device, takes the new firmware and reads it back for verification.
    </p>
  </description>
  <provides>
    $comment
    <firmware type="flashed">$guid</firmware>
  </provides>
  <url type="homepage">https://zelmora.example.com/</url>
  <metadata_license>CC0-1.0</metadata_license>
  <project_license>LicenseRef-proprietary</project_license>
  <developer_name>ZELMORA</developer_name>
  <releases>
    <release urgency="medium" version="$version" date="$(date -u +%Y-%m-%d)">
      <checksum type="sha256" filename="firmware.bin" target="content">$checksum</checksum>
      <description>
        <p>$notes</p>
      </description>
    </release>
  </releases>
  <requires>
    <id compare="ge" version="2.0.20">org.freedesktop.fwupd</id>
  </requires>
  <categories>
    <category>X-Device</category>
  </categories>
  <custom>
    <value key="LVFS::UpdateProtocol">com.zelmora.bootloader</value>
    <value key="LVFS::VersionFormat">triplet</value>
  </custom>
</component>
XML
# REUSE-IgnoreEnd
if command -v appstreamcli >/dev/null; then
  appstreamcli validate --no-net --pedantic "$work/firmware.metainfo.xml" >"$work/validate.log" 2>&1 ||
    { cat "$work/validate.log" >&2; die "the metainfo does not validate"; }
fi
(cd "$work" && gcab --create --nopath "$out.part" firmware.bin firmware.metainfo.xml)
mv "$out.part" "$out"
echo "$out"
