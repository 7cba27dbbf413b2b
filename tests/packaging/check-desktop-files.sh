#!/usr/bin/env bash

# SPDX-FileCopyrightText: 2026 ZELMORA BootLoader developers
# SPDX-License-Identifier: Apache-2.0

# Checks the files that hook the program into a Linux desktop, as the build
# generates them:
#   - the desktop entry, with desktop-file-validate (hints allowed, warnings
#     not), one main menu category, and the window class it claims;
#   - the AppStream metainfo, with appstreamcli validate --no-net (no warnings);
#     a default screenshot, the home page, bug tracker and help links;
#   - zelmora-flash's own AppStream component (console-application), which
#     names its binary, validated and checked the same way;
#   - that what the metainfo says of the udev rule names the package that
#     holds it (zelmora-bootloader-udev);
#   - that the two agree with each other and with the build (id, icon, the
#     program's name, and the newest release being the project's version, with
#     release notes);
#   - the udev rule: its syntax (udevadm verify too when this udev has it), the
#     uaccess tag and the plugdev group on the bootloader's hidraw node, and no
#     world-writable mode.
#
#   check-desktop-files.sh SOURCE_DIR GENERATED_DIR PROGRAM
#
# GENERATED_DIR is where the build configured the desktop entry and metainfo;
# PROGRAM the window program's file name.
#
# Exit status: 0 all passed, 1 something failed, 77 nothing failed but a check
# was skipped because its tool is missing.
set -euo pipefail

usage="usage: check-desktop-files.sh SOURCE_DIR GENERATED_DIR PROGRAM"
src=${1:?$usage}
generated=${2:?$usage}
program=${3:?$usage}
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
# shellcheck source=SCRIPTDIR/udev-rules-lib.sh
source "$here/udev-rules-lib.sh"

app_id=pl.zelmora.BootLoader
desktop=$generated/$app_id.desktop
metainfo=$generated/$app_id.metainfo.xml
flash_id=pl.zelmora.Flash
flash_program=zelmora-flash
flash_metainfo=$generated/$flash_id.metainfo.xml
rules=$src/packaging/linux/70-zelmora-bootloader.rules

failures=0 skipped=0
fail() { echo "FAIL: $*" >&2; failures=$((failures + 1)); }
skip() { echo "SKIP: $*" >&2; skipped=$((skipped + 1)); }
pass() { echo "ok: $*"; }

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

for f in "$desktop" "$metainfo" "$flash_metainfo" "$rules"; do
    [[ -f $f ]] || { fail "missing $f"; }
done
((failures == 0)) || exit 1

leftover=$(grep -Hn '@[A-Za-z_]*@' "$desktop" "$metainfo" "$flash_metainfo" || true)
[[ -z $leftover ]] || fail "placeholders the build did not fill in: $leftover"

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
expect_desktop_key Exec "$program"
expect_desktop_key Icon "$app_id"
expect_desktop_key Terminal false
for k in "Name[pl]" Comment "Comment[pl]" StartupWMClass; do
    [[ -n $(desktop_key "$k") ]] || fail "$desktop: $k is missing"
done
# Menus file an entry under each main category it names: two would show it twice.
main_categories=$(desktop_key Categories | tr ';' '\n' |
    grep -Ex 'AudioVideo|Audio|Video|Development|Education|Game|Graphics|Network|Office|Science|Settings|System|Utility' || true)
if [[ $(grep -c . <<<"$main_categories") == 1 ]]; then
    pass "one main menu category: $main_categories"
else
    fail "$desktop: expected one main category in Categories, found: $(echo $main_categories)"
fi

# --- AppStream metainfo ------------------------------------------------------
if command -v appstreamcli >/dev/null; then
    for m in "$metainfo" "$flash_metainfo"; do
        if ! appstreamcli validate --no-net "$m" >"$work/asv" 2>&1; then
            cat "$work/asv" >&2
            fail "appstreamcli validate rejects $m"
        elif grep -Eq '^[EW]:' "$work/asv"; then
            cat "$work/asv" >&2
            fail "appstreamcli validate warns about $m"
        else
            pass "appstreamcli validate $(basename "$m")"
        fi
    done
else
    skip "appstreamcli not installed (appstream)"
fi

# The metainfo must describe the same program the desktop entry starts, and
# its newest release must be the version being built, with its notes, or
# software centres show stale data.
# The same for zelmora-flash's component, which has no window: no launchable, no screenshot.
check_metainfo() {
python3 - "$@" "$src/CMakeLists.txt" >"$work/meta" 2>&1 <<'PY'
import re, sys
import xml.etree.ElementTree as ET

path, kind, app_id, program, cmakelists = sys.argv[1:]
window = kind == "desktop-application"
root = ET.parse(path).getroot()
problems = []

def want(what, got, expected):
    if got != expected:
        problems.append(f"{what} is {got!r}, expected {expected!r}")

want("component type", root.get("type"), kind)
want("id", root.findtext("id"), app_id)
want("launchable", [(l.get("type"), l.text) for l in root.findall("launchable")],
     [("desktop-id", app_id + ".desktop")] if window else [])
want("provided binaries", [b.text for b in root.findall("provides/binary")], [program])
# The rule is in a package of its own: whatever speaks of it must name that package.
for p in root.findall("description/p"):
    text = " ".join("".join(p.itertext()).split())
    if "udev" in text and "zelmora-bootloader-udev" not in text:
        problems.append(f"the description speaks of the udev rule without its package: {text!r}")
want("content rating", root.find("content_rating").get("type") if root.find("content_rating") is not None else None,
     "oars-1.1")

urls = {u.get("type"): (u.text or "") for u in root.findall("url")}
for kind in ("homepage", "bugtracker", "help"):
    if not urls.get(kind, "").startswith("https://"):
        problems.append(f"no https <url type=\"{kind}\">: {urls.get(kind)!r}")

shots = [s for s in root.findall("screenshots/screenshot") if s.get("type") == "default"]
if not window:
    pass
elif len(shots) != 1:
    problems.append(f"expected one default screenshot, found {len(shots)}")
else:
    images = shots[0].findall("image")
    if not images or not all((i.text or "").startswith("https://") for i in images):
        problems.append("the default screenshot has no https image")
    if not shots[0].findtext("caption"):
        problems.append("the default screenshot has no caption")

cmake = open(cmakelists, encoding="utf-8").read()
m = re.search(r"project\s*\([^)]*?\bVERSION\s+([0-9][0-9.]*)", cmake)
if not m:
    problems.append(f"no project(... VERSION ...) in {cmakelists}")
else:
    releases = root.findall("releases/release")
    newest = releases[0] if releases else None
    want("newest release", newest.get("version") if newest is not None else None, m.group(1))
    if newest is not None and not [e for e in newest.iter() if e.tag in ("p", "li") and not e.get("{http://www.w3.org/XML/1998/namespace}lang")]:
        problems.append("the newest release has no release notes")
    dates = [r.get("date") or "" for r in releases]
    if dates != sorted(dates, reverse=True):
        problems.append(f"releases are not newest first: {dates}")

for p in problems:
    print(f"{path}: {p}")
sys.exit(1 if problems else 0)
PY
}
if check_metainfo "$metainfo" desktop-application "$app_id" "$program"; then
    pass "metainfo agrees with the desktop entry and the project version"
else
    cat "$work/meta" >&2
    fail "metainfo does not match the desktop entry or the project version"
fi
if check_metainfo "$flash_metainfo" console-application "$flash_id" "$flash_program"; then
    pass "$flash_program's metainfo: a console application providing its binary, the project version"
else
    cat "$work/meta" >&2
    fail "$flash_program's metainfo is not as expected"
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
accept|SUBSYSTEM=="hidraw", ATTRS{manufacturer}=="ZELMORA", ATTRS{product}=="BOOTLOADER", TAG+="uaccess", GROUP="plugdev", MODE="0660"
accept|# comment\n\nSUBSYSTEM=="hidraw", \\\n  ATTRS{manufacturer}=="ZELMORA",ATTRS{product}=="BOOTLOADER" , TAG+="uaccess", MODE:="0660",GROUP:="plugdev"
accept|ACTION=="remove", GOTO="end"\nSUBSYSTEM=="hidraw", ATTRS{manufacturer}=="ZELMORA", ATTRS{product}=="BOOTLOADER", TAG+="uaccess", GROUP="plugdev", MODE="0660", RUN+="/bin/logger a,b \\"q\\""\nLABEL="end"
reject|SUBSYSTEM=="hidraw", ATTRS{manufacturer}=="ZELMORA", ATTRS{product}=="BOOTLOADER", TAG+="uaccess", GROUP="plugdev", MODE="0666"
reject|SUBSYSTEM=="hidraw", ATTRS{manufacturer}=="ZELMORA", ATTRS{product}=="BOOTLOADER", TAG+="uaccess", GROUP="plugdev", MODE="0662"
reject|SUBSYSTEM=="hidraw", ATTRS{manufacturer}=="ZELMORA", ATTRS{product}=="BOOTLOADER", TAG+="uaccess", GROUP="plugdev", MODE="rw"
reject|SUBSYSTEM=="hidraw", ATTRS{manufacturer}=="ZELMORA", ATTRS{product}=="BOOTLOADER", GROUP="plugdev", MODE="0660"
reject|SUBSYSTEM=="hidraw", ATTRS{manufacturer}=="ZELMORA", ATTRS{product}=="BOOTLOADER", TAG+="uaccess"
reject|SUBSYSTEM=="hidraw", ATTRS{manufacturer}=="ZELMORA", ATTRS{product}=="BOOTLOADER", TAG+="uaccess", MODE="0660"
reject|SUBSYSTEM=="hidraw", ATTRS{manufacturer}=="ZELMORA", ATTRS{product}=="BOOTLOADER", TAG+="uaccess", GROUP="users", MODE="0660"
reject|SUBSYSTEM=="hidraw", ATTRS{manufacturer}=="ZELMORA", ATTRS{product}=="BOOTLOADER", TAG+="uaccess", GROUP="plugdev"
reject|SUBSYSTEM=="hidraw", ATTRS{manufacturer}=="ZELMORA", ATTRS{product}=="BOOTLOADER", TAG+="uaccess", GROUP="plugdev", MODE="0640"
reject|SUBSYSTEM=="hidraw", ATTRS{manufacturer}=="ZELMORA", ATTRS{product}=="BOOTLOADER", TAG+="uaccess", GROUP="plugdev", MODE="0600"
reject|SUBSYSTEM=="hidraw", ATTRS{manufacturer}=="ZELMORA", ATTRS{product}=="BOOTLOADER", TAG+="uaccess"\nGROUP="plugdev", MODE="0660"
reject|SUBSYSTEM=="hidraw", ATTRS{manufacturer}=="OTHER", ATTRS{product}=="BOOTLOADER", TAG+="uaccess", GROUP="plugdev", MODE="0660"
reject|SUBSYSTEM=="hidraw", ATTRS{manufacturer}=="ZELMORA", ATTRS{product}=="BOOTLOADER"\nTAG+="uaccess", GROUP="plugdev", MODE="0660"
reject|SUBSYSTEM=="hidraw" ATTRS{manufacturer}=="ZELMORA", ATTRS{product}=="BOOTLOADER", TAG+="uaccess", GROUP="plugdev", MODE="0660"
reject|SUBSYSTEM="hidraw", ATTRS{manufacturer}=="ZELMORA", ATTRS{product}=="BOOTLOADER", TAG+="uaccess", GROUP="plugdev", MODE="0660"
reject|SUBSYSTEM=="hidraw", ATTRS{manufacturer}=="ZELMORA, ATTRS{product}=="BOOTLOADER", TAG+="uaccess", GROUP="plugdev", MODE="0660"
reject|SUBSYSTEM=>"hidraw", ATTRS{manufacturer}=="ZELMORA", ATTRS{product}=="BOOTLOADER", TAG+="uaccess", GROUP="plugdev", MODE="0660"
reject|SUBSYTEM=="hidraw", ATTRS{manufacturer}=="ZELMORA", ATTRS{product}=="BOOTLOADER", TAG+="uaccess", GROUP="plugdev", MODE="0660"
reject|SUBSYSTEM=="hidraw", ATTRS=="ZELMORA", ATTRS{product}=="BOOTLOADER", TAG+="uaccess", GROUP="plugdev", MODE="0660"
reject|SUBSYSTEM=="hidraw", ATTRS{manufacturer}=="ZELMORA", ATTRS{product}=="BOOTLOADER", TAG+="uaccess", GROUP=="plugdev", MODE="0660"
reject|SUBSYSTEM=="hidraw", ATTRS{manufacturer}=="ZELMORA", ATTRS{product}=="BOOTLOADER", TAG+="uaccess", GROUP="plugdev", MODE="0660" \\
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
        pass "udev rule grants the bootloader to the seat (uaccess) and to plugdev, nothing world-writable"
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
