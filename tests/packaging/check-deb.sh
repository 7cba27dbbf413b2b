#!/usr/bin/env bash
# Builds the Debian package from a configured and built tree and checks it:
# file list and modes, control fields, Depends filled in by dpkg-shlibdeps, the
# maintainer scripts, and that its version is the release the metainfo names.
#
#   check-deb.sh BUILD_DIR
#
# With BL_DEB_INSTALL=1, as root, it also installs the package with apt-get
# and removes it again, to prove both run cleanly on this system. It leaves a
# zelmora-bootloader that was installed before the test alone.
#
# Exit status: 0 passed, 1 failed, 77 the Debian tools are missing.
set -euo pipefail

build=$(cd "${1:?usage: check-deb.sh BUILD_DIR}" && pwd)
pkg=zelmora-bootloader
app_id=pl.zelmora.BootLoader

failures=0
fail() { echo "FAIL: $*" >&2; failures=$((failures + 1)); }
pass() { echo "ok: $*"; }
# pass_if_clean SINCE MESSAGE: passes MESSAGE if nothing failed since SINCE.
pass_if_clean() { ((failures == $1)) && pass "$2"; return 0; }
# is_installed: dpkg knows the package in any state but "not installed".
is_installed() {
    local status
    status=$(dpkg-query -W -f '${Status}' "$pkg" 2>/dev/null) || return 1
    [[ -n $status && $status != *not-installed ]]
}

for tool in cpack dpkg-deb dpkg-shlibdeps dpkg; do
    if ! command -v "$tool" >/dev/null; then
        echo "SKIP: $tool not installed (cmake, dpkg, dpkg-dev)" >&2
        exit 77
    fi
done
[[ -f $build/CPackConfig.cmake ]] || { fail "$build has no CPackConfig.cmake: not a configured build tree"; exit 1; }

out=$build/deb-check
rm -rf "$out"
mkdir -p "$out"
if ! (cd "$build" && cpack -G DEB -B "$out") >"$out/cpack.log" 2>&1; then
    cat "$out/cpack.log" >&2
    fail "cpack -G DEB failed"
    exit 1
fi

shopt -s nullglob
debs=("$out"/*.deb)
shopt -u nullglob
if ((${#debs[@]} != 1)); then
    cat "$out/cpack.log" >&2
    fail "expected one .deb in $out, found ${#debs[@]}"
    exit 1
fi
deb=${debs[0]}

field() { dpkg-deb -f "$deb" "$1"; }
version=$(field Version)
arch=$(dpkg --print-architecture)

# --- name and control fields --------------------------------------------------
if [[ $(basename "$deb") == "${pkg}_${version}_${arch}.deb" ]]; then
    pass "file name $(basename "$deb")"
else
    fail "file name $(basename "$deb"), expected ${pkg}_${version}_${arch}.deb"
fi

expect_field() {
    local got
    got=$(field "$1")
    if [[ $got == "$2" ]]; then pass "$1: $got"; else fail "$1 is '$got', expected '$2'"; fi
}
expect_field Package "$pkg"
expect_field Section utils
expect_field Maintainer "ZELMORA <support@zelmora.example>"
expect_field Architecture "$arch"
[[ -n $(field Description) ]] || fail "Description is empty"

depends=$(field Depends)
missing=()
for lib in libqt6widgets6 libhidapi-hidraw0; do
    [[ $depends =~ (^|[ ,])$lib([ ,]|$) ]] || missing+=("$lib")
done
if ((${#missing[@]} == 0)); then
    pass "Depends computed by dpkg-shlibdeps: $depends"
else
    fail "Depends lacks ${missing[*]}: '$depends' (is CPACK_DEBIAN_PACKAGE_SHLIBDEPS on and BootLoader linked against them?)"
fi

# --- contents ----------------------------------------------------------------
before=$failures
# "mode path" for every entry, paths without the leading "./".
dpkg-deb -c "$deb" | awk '{ p = $6; sub(/^\.\//, "", p); print $1, p }' >"$out/contents"
declare -A want_mode=(
    [usr/bin/BootLoader]=-rwxr-xr-x
    [usr/share/applications/$app_id.desktop]=-rw-r--r--
    [usr/share/metainfo/$app_id.metainfo.xml]=-rw-r--r--
    [usr/share/icons/hicolor/32x32/apps/$app_id.png]=-rw-r--r--
    [usr/share/icons/hicolor/128x128/apps/$app_id.png]=-rw-r--r--
    [usr/lib/udev/rules.d/70-zelmora-bootloader.rules]=-rw-r--r--
)
for path in "${!want_mode[@]}"; do
    got=$(awk -v p="$path" '$2 == p { print $1 }' "$out/contents")
    if [[ -z $got ]]; then
        fail "package lacks /$path"
    elif [[ $got != "${want_mode[$path]}" ]]; then
        fail "/$path has mode $got, expected ${want_mode[$path]}"
    fi
done
# What must not end up in a runtime package: development files, anything
# outside /usr (udev rules in /etc belong to the administrator), /usr/local.
stray=$(awk '$1 !~ /^d/ && ($2 !~ /^usr\// || $2 ~ /^usr\/(include|local)\// || $2 ~ /\.(a|cmake|pc)$/) { print $2 }' "$out/contents")
if [[ -n $stray ]]; then
    fail "package holds files it should not: $(echo "$stray" | tr '\n' ' ')"
fi
pass_if_clean "$before" "contents: $(awk '$1 !~ /^d/' "$out/contents" | wc -l) files, modes as expected"

# The desktop entry names the icons by the name they are installed under.
root=$out/root
dpkg-deb -x "$deb" "$root"
icon_name=$(awk -F= '$1 == "Icon" { print $2 }' "$root/usr/share/applications/$app_id.desktop")
[[ $icon_name == "$app_id" ]] || fail "desktop entry's Icon=$icon_name does not name the installed icons ($app_id)"

# The package version is the release the metainfo announces.
release=$(python3 -c 'import sys, xml.etree.ElementTree as ET
r = ET.parse(sys.argv[1]).getroot().find("releases/release")
print(r.get("version") if r is not None else "")' "$root/usr/share/metainfo/$app_id.metainfo.xml")
if [[ $release == "$version" ]]; then
    pass "Version $version is the newest metainfo release"
else
    fail "package Version $version, but the metainfo's newest release is '$release'"
fi

# --- maintainer scripts ------------------------------------------------------
before=$failures
dpkg-deb -e "$deb" "$out/control"
for script in postinst postrm; do
    f=$out/control/$script
    if [[ ! -f $f ]]; then
        fail "no $script in the package"
    elif [[ ! -x $f ]]; then
        fail "$script is not executable in the package"
    elif ! sh -n "$f"; then
        fail "$script is not valid sh"
    fi
done
pass_if_clean "$before" "maintainer scripts present, executable and valid sh"

# --- install and remove ------------------------------------------------------
if [[ ${BL_DEB_INSTALL:-0} == 1 ]]; then
    if [[ $(id -u) != 0 ]]; then
        echo "note: BL_DEB_INSTALL=1 needs root; install test not run"
    elif is_installed; then
        echo "note: $pkg is already installed here; install test not run"
    else
        installed=0
        cleanup() { if ((installed)); then dpkg --purge "$pkg" >/dev/null 2>&1 || true; fi; }
        trap cleanup EXIT
        if DEBIAN_FRONTEND=noninteractive apt-get install -y "$deb" >"$out/apt.log" 2>&1; then
            installed=1
            for path in "${!want_mode[@]}"; do
                [[ -f /$path ]] || fail "after install, /$path is missing"
            done
            pass "apt-get install"
        else
            cat "$out/apt.log" >&2
            fail "apt-get install $deb failed"
        fi
        if ((installed)); then
            if dpkg -r "$pkg" >"$out/remove.log" 2>&1 && dpkg --purge "$pkg" >>"$out/remove.log" 2>&1; then
                installed=0
                for path in "${!want_mode[@]}"; do
                    [[ ! -e /$path ]] || fail "after removal, /$path is still there"
                done
                if is_installed; then
                    fail "dpkg still lists $pkg after purge"
                fi
                pass "dpkg -r and --purge"
            else
                cat "$out/remove.log" >&2
                fail "removing $pkg failed"
            fi
        fi
    fi
fi

echo "check-deb: $failures failed"
((failures == 0))
