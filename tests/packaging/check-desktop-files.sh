#!/usr/bin/env bash
# Checks the files that hook the program into a Linux desktop:
#   - the desktop entry, with desktop-file-validate (hints allowed, warnings not);
#   - the AppStream metainfo, with appstreamcli validate --no-net;
#   - that the two agree with each other and with the build (id, icon, binary,
#     and the newest release being the project's version);
#   - the udev rule: its syntax (udevadm verify too when this udev has it), the
#     uaccess tag on the bootloader's hidraw node, and no world-writable mode.
#
#   check-desktop-files.sh SOURCE_DIR
#
# Exit status: 0 all passed, 1 something failed, 77 nothing failed but a check
# was skipped because its tool is missing.
set -euo pipefail

src=${1:?usage: check-desktop-files.sh SOURCE_DIR}
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
# shellcheck source=SCRIPTDIR/udev-rules-lib.sh
source "$here/udev-rules-lib.sh"

app_id=pl.zelmora.BootLoader
linux=$src/packaging/linux
desktop=$linux/$app_id.desktop
metainfo=$linux/$app_id.metainfo.xml
rules=$linux/70-zelmora-bootloader.rules

failures=0 skipped=0
fail() { echo "FAIL: $*" >&2; failures=$((failures + 1)); }
skip() { echo "SKIP: $*" >&2; skipped=$((skipped + 1)); }
pass() { echo "ok: $*"; }

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

for f in "$desktop" "$metainfo" "$rules"; do
    [[ -f $f ]] || { fail "missing $f"; }
done
((failures == 0)) || exit 1

# --- desktop entry -----------------------------------------------------------
if command -v desktop-file-validate >/dev/null; then
    if ! desktop-file-validate "$desktop" >"$work/dfv" 2>&1; then
        cat "$work/dfv" >&2
        fail "desktop-file-validate rejects $desktop"
    elif grep -Eq '(error|warning):' "$work/dfv"; then
        cat "$work/dfv" >&2
        fail "desktop-file-validate warns about $desktop"
    else
        pass "desktop-file-validate"
    fi
else
    skip "desktop-file-validate not installed (desktop-file-utils)"
fi

# desktop_key KEY: the value of KEY in the [Desktop Entry] group.
desktop_key() {
    awk -F= -v k="$1" '
        /^\[/ { group = $0; next }
        group == "[Desktop Entry]" && $1 == k { sub(/^[^=]*=/, ""); print; exit }' "$desktop"
}

expect_desktop_key() {
    local got
    got=$(desktop_key "$1")
    [[ $got == "$2" ]] || fail "$desktop: $1 is '$got', expected '$2'"
}
expect_desktop_key Type Application
expect_desktop_key Name "ZELMORA BootLoader"
expect_desktop_key Exec BootLoader
expect_desktop_key Icon "$app_id"
expect_desktop_key Terminal false
for k in "Name[pl]" Comment "Comment[pl]"; do
    [[ -n $(desktop_key "$k") ]] || fail "$desktop: $k is missing"
done

# --- AppStream metainfo ------------------------------------------------------
if command -v appstreamcli >/dev/null; then
    if appstreamcli validate --no-net "$metainfo" >"$work/asv" 2>&1; then
        pass "appstreamcli validate"
    else
        cat "$work/asv" >&2
        fail "appstreamcli validate rejects $metainfo"
    fi
else
    skip "appstreamcli not installed (appstream)"
fi

# The metainfo must describe the same program the desktop entry starts, and
# its newest release must be the version being built, or software centres show
# stale data.
if python3 - "$metainfo" "$app_id" "$src/CMakeLists.txt" >"$work/meta" 2>&1 <<'EOF'; then
import re, sys
import xml.etree.ElementTree as ET

path, app_id, cmakelists = sys.argv[1:]
root = ET.parse(path).getroot()
problems = []

def want(what, got, expected):
    if got != expected:
        problems.append(f"{what} is {got!r}, expected {expected!r}")

want("component type", root.get("type"), "desktop-application")
want("id", root.findtext("id"), app_id)
want("launchable", [(l.get("type"), l.text) for l in root.findall("launchable")],
     [("desktop-id", app_id + ".desktop")])
want("provided binaries", [b.text for b in root.findall("provides/binary")], ["BootLoader"])
want("content rating", root.find("content_rating").get("type") if root.find("content_rating") is not None else None,
     "oars-1.1")

cmake = open(cmakelists, encoding="utf-8").read()
m = re.search(r"project\s*\([^)]*?\bVERSION\s+([0-9][0-9.]*)", cmake)
if not m:
    problems.append(f"no project(... VERSION ...) in {cmakelists}")
else:
    releases = root.findall("releases/release")
    newest = releases[0].get("version") if releases else None
    want("newest release", newest, m.group(1))
    dates = [r.get("date") or "" for r in releases]
    if dates != sorted(dates, reverse=True):
        problems.append(f"releases are not newest first: {dates}")

for p in problems:
    print(f"{path}: {p}")
sys.exit(1 if problems else 0)
EOF
    pass "metainfo agrees with the desktop entry and the project version"
else
    cat "$work/meta" >&2
    fail "metainfo does not match the desktop entry or the project version"
fi

# --- udev rule ---------------------------------------------------------------
# The checker is ours, so first make sure it still tells good rules from bad.
udev_self_test() {
    local ok=0 n=0 line expect got
    while IFS='|' read -r expect line; do
        [[ -z $expect ]] && continue
        n=$((n + 1))
        printf '%b\n' "$line" >"$work/case.rules"
        if udev_pairs "$work/case.rules" >"$work/case.pairs" 2>/dev/null && udev_policy <"$work/case.pairs" 2>/dev/null; then
            got=accept
        else
            got=reject
        fi
        if [[ $got != "$expect" ]]; then
            echo "udev checker: expected to $expect: $line" >&2
            ok=1
        fi
    done <<'CASES'
accept|SUBSYSTEM=="hidraw", ATTRS{manufacturer}=="ZELMORA", ATTRS{product}=="BOOTLOADER", TAG+="uaccess"
accept|# comment\n\nSUBSYSTEM=="hidraw", \\\n  ATTRS{manufacturer}=="ZELMORA",ATTRS{product}=="BOOTLOADER" , TAG+="uaccess", MODE="0660"
accept|ACTION=="remove", GOTO="end"\nSUBSYSTEM=="hidraw", ATTRS{manufacturer}=="ZELMORA", ATTRS{product}=="BOOTLOADER", TAG+="uaccess", RUN+="/bin/logger a,b \\"q\\""\nLABEL="end"
reject|SUBSYSTEM=="hidraw", ATTRS{manufacturer}=="ZELMORA", ATTRS{product}=="BOOTLOADER", TAG+="uaccess", MODE="0666"
reject|SUBSYSTEM=="hidraw", ATTRS{manufacturer}=="ZELMORA", ATTRS{product}=="BOOTLOADER", TAG+="uaccess", MODE="0662"
reject|SUBSYSTEM=="hidraw", ATTRS{manufacturer}=="ZELMORA", ATTRS{product}=="BOOTLOADER", TAG+="uaccess", MODE="rw"
reject|SUBSYSTEM=="hidraw", ATTRS{manufacturer}=="ZELMORA", ATTRS{product}=="BOOTLOADER"
reject|SUBSYSTEM=="hidraw", ATTRS{manufacturer}=="OTHER", ATTRS{product}=="BOOTLOADER", TAG+="uaccess"
reject|SUBSYSTEM=="hidraw", ATTRS{manufacturer}=="ZELMORA", ATTRS{product}=="BOOTLOADER"\nTAG+="uaccess"
reject|SUBSYSTEM=="hidraw" ATTRS{manufacturer}=="ZELMORA", ATTRS{product}=="BOOTLOADER", TAG+="uaccess"
reject|SUBSYSTEM="hidraw", ATTRS{manufacturer}=="ZELMORA", ATTRS{product}=="BOOTLOADER", TAG+="uaccess"
reject|SUBSYSTEM=="hidraw", ATTRS{manufacturer}=="ZELMORA, ATTRS{product}=="BOOTLOADER", TAG+="uaccess"
reject|SUBSYSTEM=>"hidraw", ATTRS{manufacturer}=="ZELMORA", ATTRS{product}=="BOOTLOADER", TAG+="uaccess"
reject|SUBSYTEM=="hidraw", ATTRS{manufacturer}=="ZELMORA", ATTRS{product}=="BOOTLOADER", TAG+="uaccess"
reject|SUBSYSTEM=="hidraw", ATTRS=="ZELMORA", ATTRS{product}=="BOOTLOADER", TAG+="uaccess"
reject|SUBSYSTEM=="hidraw", ATTRS{manufacturer}=="ZELMORA", ATTRS{product}=="BOOTLOADER", TAG+="uaccess", GROUP=="plugdev"
reject|SUBSYSTEM=="hidraw", ATTRS{manufacturer}=="ZELMORA", ATTRS{product}=="BOOTLOADER", TAG+="uaccess" \\
CASES
    ((n > 0)) && return $ok
}
if udev_self_test; then
    pass "udev rule checker tells good rules from bad ones"
else
    fail "udev rule checker misjudges the cases above"
fi

if udev_pairs "$rules" >"$work/rule.pairs"; then
    pass "udev rule syntax"
    if udev_policy <"$work/rule.pairs"; then
        pass "udev rule grants uaccess to the bootloader and nothing world-writable"
    else
        fail "$rules does not grant access as intended"
    fi
else
    fail "$rules has a syntax error"
fi

if command -v udevadm >/dev/null && udevadm verify --help >/dev/null 2>&1; then
    if udevadm verify --resolve-names=never "$rules"; then
        pass "udevadm verify"
    else
        fail "udevadm verify rejects $rules"
    fi
fi

echo "check-desktop-files: $failures failed, $skipped skipped"
((failures == 0)) || exit 1
((skipped == 0)) || exit 77
exit 0
