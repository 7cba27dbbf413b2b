#!/usr/bin/env bash
# SPDX-License-Identifier: LGPL-2.1-or-later
# Replays the recorded install (emulation/, made in the lab by record-emulation.sh) with the
# cached fwupd build: `fwupdtool emulation-load RECORDING CABINET`, no device, no network, no
# daemon. CTest runs it as fwupd_emulation.
#
# fwupd's emulation answers each of the plugin's reads from the recording and takes a write
# only if the recording holds the same report (further on), else the write fails with "no
# event with ID Write:...". So the recorded cabinet must install, an image that puts other
# bytes on the wire must fail at the first report that differs, and a recording whose device
# answered a read with another byte must fail the plugin's read-back compare. A report left
# out would go unnoticed, since the emulation looks further on for the next one: a good
# replay must also have used every recorded write, as its debug log counts them.
#
# Exits 77, which CTest reports as a skip, when there is no up-to-date fwupd build
# (build-fwupd.sh --lab makes it, on demand); it never builds fwupd.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
# shellcheck source=fwupd-common.sh
. "$here/fwupd-common.sh"

ids=$FWUPD_LAB_USB_IDS
fwupd_lab_build_or_skip
dir=$FWUPD_DIR
fwupdtool=$dir/prefix/bin/fwupdtool
recording=$here/emulation/install-emulation.zip
cabinet=$here/emulation/install.cab
for file in "$recording" "$cabinet"; do
  [ -s "$file" ] || fwupd_die "$file is missing: record it in the lab with" \
    "integrations/fwupd/record-emulation.sh BUILD_DIR"
done
command -v gcab >/dev/null || fwupd_die "gcab is missing: apt-get install gcab"

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
LD_LIBRARY_PATH=$(fwupd_library_path "$dir")
export LD_LIBRARY_PATH
gcab -x -C "$work" "$cabinet" >/dev/null
image=$work/firmware.bin
[ -s "$image" ] || fwupd_die "$cabinet holds no firmware.bin"

# variant OUT KIND ARG: the recorded image with one byte flipped at ARG ("flip"), or ARG bytes
# cut off its end ("cut"); a recording whose device answered the read of position ARG with
# that byte flipped ("reply").
variant() {
  python3 - "$image" "$recording" "$@" <<'PY'
import base64, json, sys, zipfile
image, recording, out, kind, arg = sys.argv[1], sys.argv[2], sys.argv[3], sys.argv[4], int(sys.argv[5])
if kind in ("flip", "cut"):
    data = bytearray(open(image, "rb").read())
    if kind == "flip":
        data[arg] ^= 0xFF
    else:
        del data[-arg:]
    open(out, "wb").write(data)
    sys.exit(0)
# The read request (code 0x83, 16-bit offset, count) whose chunk holds the position, then the
# reply after it: its payload starts at byte 4.
with zipfile.ZipFile(recording) as z:
    files = {name: z.read(name) for name in z.namelist()}
doc = json.loads(files["install.json"])
events = doc["UsbDevices"][0]["Events"]
chunk = None
for event in events:
    if event["Id"].startswith("Write:Data="):
        req = base64.b64decode(event["Id"][len("Write:Data="):].split(",")[0])
        offset = req[2] | req[3] << 8
        if req[1] == 0x83 and offset <= arg < offset + req[4]:
            chunk = offset
    elif event["Id"].startswith("Read:") and chunk is not None:
        reply = bytearray(base64.b64decode(event["Data"]))
        reply[4 + arg - chunk] ^= 0xFF
        event["Data"] = base64.b64encode(bytes(reply)).decode()
        break
else:
    sys.exit(f"no read of position {arg} in the recording")
files["install.json"] = json.dumps(doc, indent=2).encode()
with zipfile.ZipFile(out, "w", zipfile.ZIP_DEFLATED) as z:
    for name, data in files.items():
        z.writestr(name, data)
PY
}

cab_of() {
  mkdir -p "$work/$1"
  (cd "$work/$1" && ZELMORA_FWUPD_USB_IDS=$ids bash "$here/make-cabinet.sh" "$2" 1.0.0 >/dev/null)
  echo "$work/$1/zelmora-bootloader-1.0.0.cab"
}

# Each replay with a state of its own: fwupd keeps its history there.
replay() {
  local name=$1 rec=$2 cab=$3 state=$work/state-$1
  mkdir -p "$state/var" "$state/etc" "$state/cache"
  FWUPD_LOCALSTATEDIR=$state/var FWUPD_SYSCONFDIR=$state/etc CACHE_DIRECTORY=$state/cache \
    "$fwupdtool" -vv --plugins zelmora_bootloader emulation-load "$rec" "$cab" >"$work/$name.log" 2>&1
}

# The reports the plugin sent in the recording, in all its phases.
recorded_writes=$(python3 - "$recording" <<'PY'
import json, sys, zipfile
with zipfile.ZipFile(sys.argv[1]) as z:
    print(sum(e["Id"].startswith("Write:") for n in z.namelist()
              for d in json.loads(z.read(n))["UsbDevices"] for e in d.get("Events", [])))
PY
)

# The recording: ImageStart 512, a 2,302-byte image in 30 write reports (the last of 50 bytes)
# at report offsets 0x0, 0x3c, ... 0x6cc, read back in 39 reads from position zero.
# name | what changes | what the replay must end with (empty: success)
cases=(
  "recorded|none|"
  "byte-below-image-start|flip 100|"
  "byte-in-the-middle|flip 1500|failed at offset 0x3c0: failed to send write: no event with ID Write:"
  "last-byte|flip 2301|failed at offset 0x6cc: failed to send write: no event with ID Write:"
  "ten-bytes-shorter|cut 10|failed at offset 0x6cc: failed to send write: no event with ID Write:"
  "device-answered-another-byte|reply 610|verification failed: 1 bytes differ, the first at 0x262"
)
failed=0
for entry in "${cases[@]}"; do
  IFS='|' read -r name change want <<<"$entry"
  read -r kind arg <<<"$change"
  rec=$recording cab=$cabinet
  case $kind in
    none) ;;
    reply) rec=$work/$name.zip; variant "$rec" "$kind" "$arg" ;;
    *) variant "$work/$name.upg" "$kind" "$arg"; cab=$(cab_of "$name" "$work/$name.upg") ;;
  esac
  status=0
  replay "$name" "$rec" "$cab" || status=$?
  used=$(grep -c 'found event with ID Write:' "$work/$name.log" || true)
  if [ -z "$want" ] && [ "$status" = 0 ] && [ "$used" = "$recorded_writes" ]; then
    echo "PASS: $name: installed, all $used recorded reports sent"
  elif [ -n "$want" ] && [ "$status" != 0 ] && grep -qF -- "$want" "$work/$name.log"; then
    echo "PASS: $name: refused (exit $status): $want"
  else
    echo "FAIL: $name: exit $status, wanted ${want:-success}; $used of $recorded_writes" \
      "recorded reports sent; fwupdtool said:"
    grep -v '…' "$work/$name.log" | grep -v ' FuDevice  ' | tail -n 15
    failed=$((failed + 1))
  fi
done
[ "$failed" = 0 ] || fwupd_die "$failed of ${#cases[@]} replays went wrong"
echo "fwupd: the recorded install replays, and every change is caught"
