#!/usr/bin/env bash

# SPDX-FileCopyrightText: 2026 ZELMORA BootLoader developers
# SPDX-License-Identifier: Apache-2.0

# Builds the Debian source package and its binary packages as a packager does
# (scripts/build-deb.sh: an upstream tarball from the tree, debian/, then
# dpkg-buildpackage) and checks them:
#   - the source package: 3.0 (quilt), an upstream tarball without debian/,
#     and scripts/packages/deb.txt naming every Build-Depends;
#   - lintian -I --pedantic --display-experimental on the .dsc, the .changes
#     and every .deb: no tag at any level (hardening among them);
#   - file names, control fields, Depends (dpkg-shlibdeps, the Qt platform
#     plugins, the udev package in the same version; no desktop for the
#     command-line station) and Recommends; a -dbgsym package with debug
#     information for each program package;
#   - each package's files and modes, no file in two packages, nothing outside
#     /usr, the copyright file and changelog every package must carry;
#   - who the packages come from, kept in debian/: each package's Maintainer
#     and Homepage are debian/control's, its copyright file is
#     debian/copyright, its changelog debian/changelog; the AppStream data and
#     manual pages the build generates name the same home page and contact;
#   - one version everywhere (package, changelog, AppStream release, --version);
#   - the packaged programs answer --version without a display;
#   - the bench service in zelmora-flash (check-service.sh on the unpacked
#     package: installed not enabled, its system user, systemd-analyze
#     verify, its sandbox and ExecStart) and the postinst that creates the user.
#
#   check-deb.sh SOURCE_DIR BUILD_DIR
#
# The packages are built in BUILD_DIR/deb-check/tree. With BL_DEB_INSTALL=1, as
# root, it also installs them with apt-get and purges them again, to prove both
# run cleanly on this system; packages installed before the test are left alone.
#
# Exit status: 0 passed, 1 failed, 77 a Debian tool is missing.
set -euo pipefail

usage="usage: check-deb.sh SOURCE_DIR BUILD_DIR"
src=$(cd "${1:?$usage}" && pwd)
build=$(cd "${2:?$usage}" && pwd)
app_id=pl.zelmora.BootLoader
flash_id=pl.zelmora.Flash
program=zelmora-bootloader
window_pkg=zelmora-bootloader
udev_pkg=zelmora-bootloader-udev
flash_pkg=zelmora-flash

failures=0
fail() { echo "FAIL: $*" >&2; failures=$((failures + 1)); }
pass() { echo "ok: $*"; }
# pass_if_clean SINCE MESSAGE: passes MESSAGE if nothing failed since SINCE.
pass_if_clean() { ((failures == $1)) && pass "$2"; return 0; }

for tool in git dpkg-buildpackage dh dpkg-deb dpkg-source dpkg-parsechangelog dpkg file lintian xz; do
    if ! command -v "$tool" >/dev/null; then
        echo "SKIP: $tool not installed (scripts/packages/deb.txt, lintian)" >&2
        exit 77
    fi
done
if ! git -C "$src" rev-parse --is-inside-work-tree >/dev/null 2>&1; then
    echo "SKIP: $src is not a git checkout; scripts/build-deb.sh makes the upstream tarball with git archive" >&2
    exit 77
fi

# Who the packages come from, as debian/ says.
control_field() { sed -n "s/^$1: *//p" "$src/debian/control" | head -n 1; }
maintainer=$(control_field Maintainer)
homepage=$(control_field Homepage)
source_pkg=$(control_field Source)

out=$build/deb-check
mkdir -p "$out"
rm -rf "$out/root" "$out/control" "$out"/*.contents
# The same compiler launcher (ccache) as the tree under test, if it has one.
launcher=$(sed -n 's/^CMAKE_CXX_COMPILER_LAUNCHER:[A-Z]*=//p' "$build/CMakeCache.txt" 2>/dev/null || true)
if ! CMAKE_CXX_COMPILER_LAUNCHER=$launcher "$src/scripts/build-deb.sh" "$out/tree" >"$out/build.log" 2>&1; then
    tail -n 40 "$out/build.log" >&2
    [[ ! -f $out/tree/build.log ]] || tail -n 40 "$out/tree/build.log" >&2
    fail "scripts/build-deb.sh failed"
    exit 1
fi

upstream=$(sed -n 's/.*project *(.* VERSION \([0-9.]*\).*/\1/p' "$src/CMakeLists.txt" | head -n 1)
version=$(dpkg-parsechangelog -l "$src/debian/changelog" -S Version)
arch=$(dpkg --print-architecture)
declare -A deb=(
    [$window_pkg]=$out/tree/${window_pkg}_${version}_${arch}.deb
    [$udev_pkg]=$out/tree/${udev_pkg}_${version}_all.deb
    [$flash_pkg]=$out/tree/${flash_pkg}_${version}_${arch}.deb
)
declare -A dbgsym=(
    [$window_pkg]=$out/tree/${window_pkg}-dbgsym_${version}_${arch}.deb
    [$flash_pkg]=$out/tree/${flash_pkg}-dbgsym_${version}_${arch}.deb
)
dsc=$out/tree/${source_pkg}_$version.dsc
changes=$out/tree/${source_pkg}_${version}_$arch.changes
shopt -s nullglob
built=("$out"/tree/*.deb)
shopt -u nullglob
if ((${#built[@]} != ${#deb[@]} + ${#dbgsym[@]})); then
    fail "expected ${#deb[@]} packages and ${#dbgsym[@]} -dbgsym packages, built: ${built[*]##*/}"
fi
for pkg in "${!dbgsym[@]}"; do
    if [[ ! -f ${dbgsym[$pkg]} ]]; then
        fail "no ${dbgsym[$pkg]##*/}"
    elif ! grep -q '/usr/lib/debug/.build-id/.*\.debug$' <<<"$(dpkg-deb -c "${dbgsym[$pkg]}")"; then
        fail "${dbgsym[$pkg]##*/} holds no debug information"
    fi
done
for pkg in "${!deb[@]}"; do
    [[ -f ${deb[$pkg]} ]] || { fail "no ${deb[$pkg]##*/} among: ${built[*]##*/}"; exit 1; }
done
pass "file names: ${deb[$window_pkg]##*/}, ${deb[$udev_pkg]##*/}, ${deb[$flash_pkg]##*/} and their -dbgsym packages"

# --- the source package --------------------------------------------------------
before=$failures
orig=$out/tree/${source_pkg}_$upstream.orig.tar.xz
for f in "$dsc" "$changes" "$orig" "$out/tree/${source_pkg}_$version.debian.tar.xz"; do
    [[ -f $f ]] || fail "no ${f##*/} among: $(ls "$out/tree" | tr '\n' ' ')"
done
[[ ! -f $dsc || $(sed -n 's/^Format: //p' "$dsc") == "3.0 (quilt)" ]] || fail "${dsc##*/} is not Format: 3.0 (quilt)"
if [[ -f $orig ]]; then
    tar -tJf "$orig" >"$out/orig.list"
    ! grep -q '^[^/]*/debian/' "$out/orig.list" || fail "the upstream tarball holds debian/"
    grep -qx '[^/]*/CMakeLists.txt' "$out/orig.list" || fail "the upstream tarball lacks CMakeLists.txt"
fi
# What scripts/build-deb.sh installs is what the source package needs to build (debhelper
# provides debhelper-compat and the dh-sequence-installsysusers add-on).
build_depends=$(sed -n '/^Build-Depends:/,/^[A-Z]/p' "$src/debian/control" | sed '1s/^Build-Depends://; /^[A-Z]/d' |
    tr ',' '\n' | sed 's/(.*//; s/[[:space:]]//g; /^$/d; s/^debhelper-compat$/debhelper/' |
    sed 's/^dh-sequence-installsysusers$/debhelper/' | sort -u)
for dep in $build_depends; do
    grep -qx "$dep" "$src/scripts/packages/deb.txt" || fail "scripts/packages/deb.txt lacks the Build-Depends $dep"
done
pass_if_clean "$before" "source package: 3.0 (quilt), an upstream tarball without debian/, deb.txt names every Build-Depends ($(echo $build_depends))"

# --- lintian -----------------------------------------------------------------
# Every level: errors, warnings, information (-I), pedantic and experimental tags
# (the hardening ones are among the information tags; --info would only explain
# tags, not show them). Overrides, where one is needed, carry their reason in
# debian/; an override no longer needed shows as unused-override. One tag is left
# on purpose: initial-upload-closes-no-bugs asks the first upload to Debian to
# close its ITP bug; that number goes into debian/changelog when the package is
# proposed to Debian, and no override can stand in for it.
if ! lintian -I --pedantic --display-experimental --tag-display-limit 0 --fail-on none \
    --suppress-tags initial-upload-closes-no-bugs "$dsc" "$changes" \
    >"$out/lintian.txt" 2>"$out/lintian.err"; then
    cat "$out/lintian.err" >&2
    fail "lintian did not run"
elif grep -Eq '^[EWIPX]: ' "$out/lintian.txt"; then
    cat "$out/lintian.txt" >&2
    fail "lintian reports the tags above"
else
    pass "lintian -I --pedantic --display-experimental on the .dsc, the .changes and every .deb: no tag (but initial-upload-closes-no-bugs)"
fi

# The hardening flags reach CMake: dpkg-buildflags' optimisation and fortification on every
# compile line (debian/zelmora-flash.lintian-overrides rests on it).
build_log=$out/tree/build.log
compiles=$(grep -cE '^\[[0-9]+/[0-9]+\] [^ ]*c\+\+ .* -c ' "$build_log" || true)
unfortified=$(grep -E '^\[[0-9]+/[0-9]+\] [^ ]*c\+\+ .* -c ' "$build_log" |
    grep -vE -- ' -O2 .*-D_FORTIFY_SOURCE=2 ' | sed 's/.* -c //' || true)
if ((compiles == 0)); then
    fail "the build log shows no compile line (a verbose build is expected)"
elif [[ -n $unfortified ]]; then
    fail "compiled without -O2 -D_FORTIFY_SOURCE=2: $(echo $unfortified | head -c 300)"
else
    pass "all $compiles compile lines carry -O2 and -D_FORTIFY_SOURCE=2"
fi

# --- control fields ----------------------------------------------------------
field() { dpkg-deb -f "${deb[$1]}" "$2"; }
before=$failures
for pkg in "${!deb[@]}"; do
    [[ $(field "$pkg" Package) == "$pkg" ]] || fail "$pkg: Package is '$(field "$pkg" Package)'"
    [[ $(field "$pkg" Version) == "$version" ]] || fail "$pkg: Version is '$(field "$pkg" Version)', expected $version"
    [[ $(field "$pkg" Maintainer) == "$maintainer" ]] || fail "$pkg: Maintainer is '$(field "$pkg" Maintainer)', expected '$maintainer'"
    [[ $(field "$pkg" Homepage) == "$homepage" ]] || fail "$pkg: Homepage is '$(field "$pkg" Homepage)', expected '$homepage'"
    [[ $(field "$pkg" Section) == utils ]] || fail "$pkg: Section is '$(field "$pkg" Section)'"
    [[ $(field "$pkg" Priority) == optional ]] || fail "$pkg: Priority is '$(field "$pkg" Priority)'"
done
[[ $(field $window_pkg Architecture) == "$arch" ]] || fail "$window_pkg is not built for $arch"
[[ $(field $udev_pkg Architecture) == all ]] || fail "$udev_pkg should be Architecture: all"
[[ $(field $flash_pkg Architecture) == "$arch" ]] || fail "$flash_pkg is not built for $arch"
pass_if_clean "$before" "control fields, with debian/control's Maintainer and Homepage"

before=$failures
depends=$(field $window_pkg Depends)
for dep in libqt6widgets6 libhidapi-hidraw0 libudev1 qt6-qpa-plugins "$udev_pkg (= $version)"; do
    [[ ", $depends," == *", $dep"[\ ,]* ]] || fail "$window_pkg: Depends lacks '$dep': $depends"
done
[[ $(field $window_pkg Recommends) == *qt6-translations-l10n* ]] ||
    fail "$window_pkg: Recommends lacks qt6-translations-l10n: '$(field $window_pkg Recommends)'"
# A bench that only needs device access must not pull in a desktop.
[[ $(field $udev_pkg Depends) != *qt6* ]] || fail "$udev_pkg depends on Qt: $(field $udev_pkg Depends)"
flash_depends=$(field $flash_pkg Depends)
# The bench service's user is made by systemd-sysusers: what dh_installsysusers depends on.
for dep in libqt6core6 libhidapi-hidraw0 libudev1 "$udev_pkg (= $version)" \
    "systemd | systemd-standalone-sysusers | systemd-sysusers"; do
    [[ ", $flash_depends," == *", $dep"[\ ,]* ]] || fail "$flash_pkg: Depends lacks '$dep': $flash_depends"
done
# Nor may the command-line station: Qt Core, the HID library and the rule, nothing more.
for desktop in libqt6gui6 libqt6widgets6 qt6-qpa-plugins; do
    [[ ", $flash_depends," != *", $desktop"[\ ,]* ]] || fail "$flash_pkg depends on $desktop: $flash_depends"
done
pass_if_clean "$before" "Depends: $depends; $flash_pkg: $flash_depends"

# --- contents ----------------------------------------------------------------
before=$failures
for pkg in "${!deb[@]}"; do
    # "mode path" for every entry, paths without the leading "./".
    dpkg-deb -c "${deb[$pkg]}" | awk '{ p = $6; sub(/^\.\//, "", p); print $1, p }' >"$out/$pkg.contents"
    dpkg-deb -x "${deb[$pkg]}" "$out/root"
done
# path -> "package mode"
declare -A want=(
    [usr/bin/$program]="$window_pkg -rwxr-xr-x"
    [usr/share/man/man1/$program.1.gz]="$window_pkg -rw-r--r--"
    [usr/share/applications/$app_id.desktop]="$window_pkg -rw-r--r--"
    [usr/share/metainfo/$app_id.metainfo.xml]="$window_pkg -rw-r--r--"
    [usr/share/doc/$window_pkg/copyright]="$window_pkg -rw-r--r--"
    [usr/share/doc/$window_pkg/changelog.Debian.gz]="$window_pkg -rw-r--r--"
    [usr/lib/udev/rules.d/70-zelmora-bootloader.rules]="$udev_pkg -rw-r--r--"
    [usr/share/doc/$udev_pkg/copyright]="$udev_pkg -rw-r--r--"
    [usr/share/doc/$udev_pkg/changelog.Debian.gz]="$udev_pkg -rw-r--r--"
    [usr/bin/$flash_pkg]="$flash_pkg -rwxr-xr-x"
    [usr/share/man/man1/$flash_pkg.1.gz]="$flash_pkg -rw-r--r--"
    [usr/share/man/man5/$flash_pkg-json.5.gz]="$flash_pkg -rw-r--r--"
    [usr/share/metainfo/$flash_id.metainfo.xml]="$flash_pkg -rw-r--r--"
    [usr/share/zelmora-flash/translations/zelmora-flash_pl.qm]="$flash_pkg -rw-r--r--"
    [usr/share/bash-completion/completions/$flash_pkg]="$flash_pkg -rw-r--r--"
    [usr/share/doc/$flash_pkg/copyright]="$flash_pkg -rw-r--r--"
    [usr/share/doc/$flash_pkg/changelog.Debian.gz]="$flash_pkg -rw-r--r--"
    [usr/lib/systemd/system/zelmora-flash-station@.service]="$flash_pkg -rw-r--r--"
    [usr/lib/sysusers.d/$flash_pkg.conf]="$flash_pkg -rw-r--r--"
    [usr/share/doc/$flash_pkg/examples/station.conf]="$flash_pkg -rw-r--r--"
)
for size in 32 48 64 128 256; do
    want[usr/share/icons/hicolor/${size}x$size/apps/$app_id.png]="$window_pkg -rw-r--r--"
done
for path in "${!want[@]}"; do
    read -r pkg mode <<<"${want[$path]}"
    got=$(awk -v p="$path" '$2 == p { print $1 }' "$out/$pkg.contents")
    if [[ -z $got ]]; then
        fail "$pkg lacks /$path"
    elif [[ $got != "$mode" ]]; then
        fail "/$path has mode $got, expected $mode"
    fi
done
twice=$(cat "$out"/*.contents | awk '$1 !~ /^d/ { print $2 }' | sort | uniq -d)
[[ -z $twice ]] || fail "files in more than one package: $(echo $twice)"
# What must not end up in a runtime package: development files, anything
# outside /usr (udev rules in /etc belong to the administrator), /usr/local.
stray=$(cat "$out"/*.contents |
    awk '$1 !~ /^d/ && ($2 !~ /^usr\// || $2 ~ /^usr\/(include|local)\// || $2 ~ /\.(a|cmake|pc)$/) { print $2 }')
[[ -z $stray ]] || fail "packages hold files they should not: $(echo $stray)"
pass_if_clean "$before" "contents: $(cat "$out"/*.contents | awk '$1 !~ /^d/' | wc -l) files in ${#deb[@]} packages, modes as expected"

root=$out/root
# --- who the packages come from: debian/, and the same home page everywhere -----
before=$failures
# contains FILE TEXT WHAT
contains() { grep -qF -- "$2" "$1" || fail "$3 lacks '$2'"; }
for pkg in "${!deb[@]}"; do
    cmp -s "$src/debian/copyright" "$root/usr/share/doc/$pkg/copyright" ||
        fail "$pkg's copyright file is not debian/copyright"
    zcat "$root/usr/share/doc/$pkg/changelog.Debian.gz" | cmp -s "$src/debian/changelog" - ||
        fail "$pkg's changelog.Debian.gz is not debian/changelog"
done
zcat "$root/usr/share/doc/$window_pkg/changelog.Debian.gz" >"$out/changelog"
contact=$(sed -n 's/^Upstream-Contact: .*<\(.*\)>$/\1/p' "$src/debian/copyright")
[[ -n $contact ]] || fail "debian/copyright has no Upstream-Contact with an address"
zcat "$root/usr/share/man/man1/$program.1.gz" >"$out/manual"
contains "$out/manual" "$homepage" "the manual page"
# metainfo_links FILE: FILE names debian/control's home page and debian/copyright's contact.
metainfo_links() {
python3 - "$1" "$homepage" "$contact" >"$out/meta" 2>&1 <<'PY'
import sys
import xml.etree.ElementTree as ET

path, homepage, contact = sys.argv[1:]
root = ET.parse(path).getroot()
urls = {u.get("type"): u.text for u in root.findall("url")}
got = {"homepage": urls.get("homepage"), "update_contact": root.findtext("update_contact")}
want = {"homepage": homepage, "update_contact": contact}
bad = [f"{k} is {got[k]!r}, expected {want[k]!r}" for k in want if got[k] != want[k]]
print("\n".join(bad))
sys.exit(1 if bad else 0)
PY
}
for id in $app_id $flash_id; do
    if ! metainfo_links "$root/usr/share/metainfo/$id.metainfo.xml"; then
        cat "$out/meta" >&2
        fail "$id's AppStream data names another home page or contact than debian/"
    fi
done
leftover=$(grep -rlE '@[A-Z_]+@' "$root/usr/share/doc" "$root/usr/share/metainfo" "$root/usr/share/applications" \
    "$out/manual" || true)
[[ -z $leftover ]] || fail "placeholders the build did not fill in: $leftover"
pass_if_clean "$before" "copyright and changelog from debian/; $homepage and $contact in the AppStream data and manual page"

# --- one version everywhere --------------------------------------------------
before=$failures
changelog_version=$(sed -n '1s/^[^ ]* (\([^)]*\)).*/\1/p' "$out/changelog")
[[ $changelog_version == "$version" ]] || fail "the changelog's newest entry is '$changelog_version', expected $version"
[[ ${version%-*} == "$upstream" ]] || fail "the package version $version is not of the upstream version $upstream"
release=$(python3 -c 'import sys, xml.etree.ElementTree as ET
r = ET.parse(sys.argv[1]).getroot().find("releases/release")
print(r.get("version"), r.get("date")) if r is not None else print()' "$root/usr/share/metainfo/$app_id.metainfo.xml")
[[ ${release% *} == "$upstream" ]] || fail "the newest AppStream release is '${release% *}', expected $upstream"
changelog_date=$(date -u -d "$(sed -n 's/^ -- .*  //p' "$out/changelog" | head -n 1)" +%F)
[[ $changelog_date == "${release#* }" ]] ||
    fail "the changelog dates the release $changelog_date, the AppStream data ${release#* }"
pass_if_clean "$before" "version $version (upstream $upstream), released ${release#* }, in the packages, changelog and AppStream data"

# --- the packaged program ----------------------------------------------------
for packaged in $program $flash_pkg; do
    answer=$(env -i PATH=/usr/bin:/bin "$root/usr/bin/$packaged" --version 2>&1) && status=0 || status=$?
    if [[ $status == 0 && $answer == "$packaged $upstream" ]]; then
        pass "$packaged --version without a display: $answer"
    else
        fail "$packaged --version without a display: exit $status, '$answer'"
    fi
done
icon_name=$(awk -F= '$1 == "Icon" { print $2 }' "$root/usr/share/applications/$app_id.desktop")
[[ $icon_name == "$app_id" ]] || fail "desktop entry's Icon=$icon_name does not name the installed icons ($app_id)"
exec_name=$(awk -F= '$1 == "Exec" { print $2 }' "$root/usr/share/applications/$app_id.desktop")
[[ -x $root/usr/bin/$exec_name ]] || fail "desktop entry's Exec=$exec_name is not the installed program"

# --- maintainer scripts ------------------------------------------------------
before=$failures
mkdir -p "$out/control"
declare -A scripts=([$udev_pkg]="postinst postrm" [$flash_pkg]="postinst prerm postrm")
for pkg in $udev_pkg $flash_pkg; do
    dpkg-deb -e "${deb[$pkg]}" "$out/control/$pkg"
    for script in ${scripts[$pkg]}; do
        f=$out/control/$pkg/$script
        if [[ ! -f $f ]]; then
            fail "no $script in $pkg"
        elif [[ ! -x $f ]]; then
            fail "$script is not executable in $pkg"
        elif ! sh -n "$f"; then
            fail "$pkg's $script is not valid sh"
        fi
    done
done
# The service's user comes from the packaged sysusers file, by its name, whether or not
# systemd-sysusers happens to be installed (the Depends above brings it).
grep -qE "^[[:space:]]*systemd-sysusers .*\b$flash_pkg\.conf\b" "$out/control/$flash_pkg/postinst" ||
    fail "$flash_pkg's postinst does not run systemd-sysusers on $flash_pkg.conf"
! grep -q 'command -v systemd-sysusers' "$out/control/$flash_pkg/postinst" ||
    fail "$flash_pkg's postinst makes the user only if systemd-sysusers is there"
pass_if_clean "$before" "maintainer scripts of $udev_pkg and $flash_pkg present, executable and valid sh"

# The scripts against a root of their own (DPKG_ROOT, as dpkg runs them for one): configure
# makes the system user; remove disables the stations the administrator enabled, so that no
# link in /etc points at the unit once it is gone. The running systemd's side (stop on
# removal, the notice after an upgrade) is scripts/check-service-lifecycle.sh's, in a booted
# container.
before=$failures
sysroot=$out/sysroot
rm -rf "$sysroot"
mkdir -p "$sysroot/etc/systemd/system/multi-user.target.wants" "$sysroot/usr/lib/systemd/system" \
    "$sysroot/usr/lib/sysusers.d"
cp "$root/usr/lib/sysusers.d/$flash_pkg.conf" "$sysroot/usr/lib/sysusers.d/"
cp "$root/usr/lib/systemd/system/zelmora-flash-station@.service" "$sysroot/usr/lib/systemd/system/"
if command -v systemd-sysusers >/dev/null && command -v systemctl >/dev/null; then
    DPKG_ROOT=$sysroot sh "$out/control/$flash_pkg/postinst" configure >"$out/postinst.log" 2>&1 ||
        { cat "$out/postinst.log" >&2; fail "$flash_pkg's postinst configure failed"; }
    grep -q "^$flash_pkg:" "$sysroot/etc/passwd" 2>/dev/null ||
        fail "$flash_pkg's postinst configure made no user $flash_pkg"
    for instance in line1 'line\x2d2'; do
        ln -s /usr/lib/systemd/system/zelmora-flash-station@.service \
            "$sysroot/etc/systemd/system/multi-user.target.wants/zelmora-flash-station@$instance.service"
    done
    DPKG_ROOT=$sysroot sh "$out/control/$flash_pkg/prerm" remove >"$out/prerm.log" 2>&1 ||
        { cat "$out/prerm.log" >&2; fail "$flash_pkg's prerm remove failed"; }
    left=$(find "$sysroot/etc/systemd" -name 'zelmora-flash-station@*')
    [[ -z $left ]] || fail "$flash_pkg's prerm remove left the stations enabled: ${left//$sysroot/}"
    pass_if_clean "$before" "$flash_pkg's postinst makes the user, its prerm disables the enabled stations"
else
    echo "note: systemd's tools are missing; the maintainer scripts are not run"
fi

# --- the bench service ---------------------------------------------------------
# dpkg-deb -x put every package into one root; the check looks at zelmora-flash's files.
bash "$src/tests/packaging/check-service.sh" "$root" && status=0 || status=$?
case $status in
0) pass "the bench service (check-service.sh)" ;;
77) echo "note: systemd's tools are missing; the bench service is not checked" ;;
*) fail "the bench service (check-service.sh, above)" ;;
esac

# --- install and remove ------------------------------------------------------
# is_installed PACKAGE: dpkg knows it in any state but "not installed".
is_installed() {
    local status
    status=$(dpkg-query -W -f '${Status}' "$1" 2>/dev/null) || return 1
    [[ -n $status && $status != *not-installed ]]
}
if [[ ${BL_DEB_INSTALL:-0} == 1 ]]; then
    if [[ $(id -u) != 0 ]]; then
        echo "note: BL_DEB_INSTALL=1 needs root; install test not run"
    elif is_installed $window_pkg || is_installed $udev_pkg || is_installed $flash_pkg; then
        echo "note: the packages are already installed here; install test not run"
    else
        installed=0
        cleanup() { if ((installed)); then dpkg --purge $window_pkg $flash_pkg $udev_pkg >/dev/null 2>&1 || true; fi; }
        trap cleanup EXIT
        if DEBIAN_FRONTEND=noninteractive apt-get install -y "${deb[@]}" >"$out/apt.log" 2>&1; then
            installed=1
            for path in "${!want[@]}"; do
                [[ -f /$path ]] || fail "after install, /$path is missing"
            done
            pass "apt-get install"
        else
            cat "$out/apt.log" >&2
            fail "apt-get install failed"
        fi
        if ((installed)); then
            if dpkg -r $window_pkg $flash_pkg $udev_pkg >"$out/remove.log" 2>&1 &&
                dpkg --purge $window_pkg $flash_pkg $udev_pkg >>"$out/remove.log" 2>&1; then
                installed=0
                for path in "${!want[@]}"; do
                    [[ ! -e /$path ]] || fail "after removal, /$path is still there"
                done
                ! is_installed $window_pkg && ! is_installed $udev_pkg && ! is_installed $flash_pkg ||
                    fail "dpkg still lists the packages after purge"
                pass "dpkg -r and --purge"
            else
                cat "$out/remove.log" >&2
                fail "removing the packages failed"
            fi
        fi
    fi
fi

echo "check-deb: $failures failed"
((failures == 0))
