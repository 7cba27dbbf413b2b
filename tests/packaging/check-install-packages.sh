#!/usr/bin/env bash

# SPDX-FileCopyrightText: 2026 ZELMORA BootLoader developers
# SPDX-License-Identifier: Apache-2.0

# Checks scripts/install-packages.sh, the one place the set-up scripts install
# Debian packages, against stand-ins for id, dpkg-query, sudo and apt-get:
#   - nothing missing: apt-get is not run;
#   - as root: apt-get installs exactly the missing packages of the lists,
#     without recommendations and with DEBIAN_FRONTEND=noninteractive;
#   - through sudo, whose clean environment drops what the caller exported:
#     apt-get still gets DEBIAN_FRONTEND=noninteractive;
#   - not root and no sudo: nothing is run, the exact apt-get line to run as
#     root is printed, and the exit status is 1;
#   - an unknown list: exit status 2;
#   - only a package that is not installed is missing: one that dpkg is still
#     configuring (triggers pending, half configured, unpacked) is not;
#   - apt-get waits a bounded time for dpkg's lock instead of failing on it;
#   - scripts/test.sh, with a package missing and neither root nor sudo: the
#     apt-get line once, a verdict that says packages are missing, no build;
#   - scripts/run.sh installs the virtual X server's tools only without a
#     display;
#   - scripts/check-minimal-install.sh installs what it needs itself, not the
#     test suite's or the lab's packages (clang, qemu).
#
#   check-install-packages.sh SOURCE_DIR
set -euo pipefail

src=${1:?usage: check-install-packages.sh SOURCE_DIR}

failures=0
fail() { echo "FAIL: $*" >&2; failures=$((failures + 1)); }
pass() { echo "ok: $*"; }

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# A copy of the script beside lists of its own.
mkdir -p "$work/scripts/packages" "$work/bin"
cp "$src/scripts/install-packages.sh" "$work/scripts/"
printf '# tools\nalpha\nbeta   # with a comment\n\n' >"$work/scripts/packages/one.txt"
printf 'gamma\nalpha\nbeta\n' >"$work/scripts/packages/two.txt"

# Only these commands exist for the script: the real ones it needs and the stand-ins.
for tool in bash env sed grep dirname cat mkdir tee awk paste wc tail nproc; do
    ln -s "$(command -v "$tool")" "$work/bin/$tool"
done
log=$work/calls.log
cat >"$work/bin/id" <<'EOF'
#!/bin/bash
echo "$FAKE_UID"
EOF
cat >"$work/bin/dpkg-query" <<'EOF'
#!/bin/bash
# dpkg-query -W -f=... PACKAGE. FAKE_INSTALLED names installed packages, as "name" or as
# "name=state" for another state dpkg knows it in; "*" stands for every package.
for p in $FAKE_INSTALLED; do
    name=${p%%=*} state=installed
    [[ $p == *=* ]] && state=${p#*=}
    [[ $name == "${!#}" || $name == '*' ]] && { printf 'install ok %s' "$state"; exit 0; }
done
exit 1
EOF
cat >"$work/bin/apt-get" <<EOF
#!/bin/bash
echo "apt-get \$* [DEBIAN_FRONTEND=\${DEBIAN_FRONTEND:-unset}]" >>"$log"
EOF
# sudo as Debian configures it: the command runs in a clean environment.
cat >"$work/sudo" <<EOF
#!/bin/bash
echo "sudo \$1" >>"$log"
exec env -i PATH="$work/bin" "\$@"
EOF
chmod +x "$work/bin/"* "$work/sudo"

# run NAME UID INSTALLED SUDO(yes|no) LIST...: runs the copy; status in $status,
# stderr in $work/err, calls in $log.
run() {
    local name=$1 uid=$2 installed=$3 sudo=$4
    shift 4
    rm -f "$log" "$work/bin/sudo"
    touch "$log"
    [[ $sudo == yes ]] && ln -s "$work/sudo" "$work/bin/sudo"
    status=0
    env -i PATH="$work/bin" FAKE_UID="$uid" FAKE_INSTALLED="$installed" DEBIAN_FRONTEND=readline \
        bash "$work/scripts/install-packages.sh" "$@" >"$work/out" 2>"$work/err" || status=$?
    current=$name
}
expect_status() { [[ $status == "$1" ]] || fail "$current: exit status $status, expected $1; stderr: $(cat "$work/err")"; }
expect_calls() {
    local got
    got=$(cat "$log")
    [[ $got == "$1" ]] || fail "$current: calls were"$'\n'"$got"$'\n'"expected"$'\n'"$1"
}

lock="-o DPkg::Lock::Timeout=300"
update_line="apt-get $lock update -qq"
install_line="apt-get $lock install -y -qq --no-install-recommends beta gamma [DEBIAN_FRONTEND=noninteractive]"
before=$failures
run "nothing missing" 1000 "alpha beta gamma" no one two
expect_status 0
expect_calls ""
((failures == before)) && pass "$current: apt-get not run"

before=$failures
run "as root" 0 "alpha" no one two
expect_status 0
expect_calls "$update_line [DEBIAN_FRONTEND=readline]"$'\n'"$install_line"
((failures == before)) && pass "$current: installs beta gamma, noninteractive"

before=$failures
run "through sudo" 1000 "alpha" yes one two
expect_status 0
expect_calls "sudo apt-get"$'\n'"$update_line [DEBIAN_FRONTEND=unset]"$'\n'"sudo env"$'\n'"$install_line"
((failures == before)) && pass "$current: DEBIAN_FRONTEND=noninteractive reaches apt-get"

before=$failures
run "no root, no sudo" 1000 "alpha" no one two
expect_status 1
expect_calls ""
grep -qx '  apt-get install --no-install-recommends beta gamma' "$work/err" ||
    fail "$current: no exact apt-get line in: $(cat "$work/err")"
((failures == before)) && pass "$current: prints the apt-get line to run as root, exit 1"

before=$failures
run "unknown list" 0 "" no one three
expect_status 2
expect_calls ""
((failures == before)) && pass "$current: exit 2"

# dpkg's states: a package whose files are there is not missing, even while dpkg (holding its
# lock) has yet to configure it; a removed one, or one that broke off unpacking, is.
before=$failures
while read -r state missing; do
    run "beta $state" 0 "alpha beta=$state gamma" no one two
    expect_status 0
    if [[ $missing == yes ]]; then
        expect_calls "$update_line [DEBIAN_FRONTEND=readline]"$'\n'"${install_line/beta gamma/beta}"
    else
        expect_calls ""
    fi
done <<'STATES'
installed no
triggers-pending no
triggers-awaited no
half-configured no
unpacked no
half-installed yes
config-files yes
not-installed yes
STATES
((failures == before)) && pass "dpkg states: only a package that is not installed is missing"

# --- the scripts that install ------------------------------------------------
# A copy of the set-up scripts with the real lists; cmake and ctest only say they ran.
tree=$work/tree
mkdir -p "$tree/scripts"
cp -r "$src/scripts/packages" "$src/scripts/lib" "$tree/scripts/"
cp "$src"/scripts/{install-packages,setup,test,run,run-demo,check-minimal-install,build-deb}.sh "$tree/scripts/"
for tool in cmake ctest; do
    printf '#!/bin/bash\necho "%s $*" >>"%s"\n' "$tool" "$log" >"$work/bin/$tool"
    chmod +x "$work/bin/$tool"
done

# run_script NAME UID INSTALLED SCRIPT [VAR=value...]: as run, for a script of the copy.
run_script() {
    local name=$1 uid=$2 installed=$3 script=$4
    shift 4
    rm -f "$log" "$work/bin/sudo"
    touch "$log"
    status=0
    env -i PATH="$work/bin" FAKE_UID="$uid" FAKE_INSTALLED="$installed" "$@" \
        bash "$tree/scripts/$script" >"$work/out" 2>"$work/err" </dev/null || status=$?
    current=$name
}

before=$failures
run_script "test.sh, a package missing, no root, no sudo" 1000 "lintian=not-installed *=installed" test.sh
expect_status 1
expect_calls ""
all=$(cat "$work/out" "$work/err")
lines=$(grep -c '^  apt-get install --no-install-recommends lintian$' <<<"$all" || true)
[[ $lines == 1 ]] || fail "$current: the apt-get line $lines times in:"$'\n'"$all"
grep -qi 'packages .*missing' "$work/out" || fail "$current: no verdict that packages are missing in: $(cat "$work/out")"
! grep -q 'FAILED to build' <<<"$all" || fail "$current: reports a build failure:"$'\n'"$all"
((failures == before)) && pass "$current: the apt-get line once, packages missing, nothing built"

# run.sh stops at the packages here (not root, no sudo); the apt-get line shows what it wanted.
headless_tools=(xvfb xdotool x11-utils imagemagick)
before=$failures
run_script "run.sh with a display" 1000 "" run.sh DISPLAY=:5
expect_status 1
line=$(grep '^  apt-get install' "$work/err" || true)
[[ $line == *qt6-base-dev* ]] || fail "$current: does not install the build's packages: '$line'"
for p in "${headless_tools[@]}"; do
    [[ " $line " != *" $p "* ]] || fail "$current: installs $p, needed only without a display: '$line'"
done
((failures == before)) && pass "$current: no virtual X server tools"

before=$failures
run_script "run.sh without a display" 1000 "" run.sh
expect_status 1
line=$(grep '^  apt-get install' "$work/err" || true)
for p in qt6-base-dev "${headless_tools[@]}"; do
    [[ " $line " == *" $p "* ]] || fail "$current: does not install $p: '$line'"
done
((failures == before)) && pass "$current: the build's packages and the virtual X server tools"

# As root, with every package missing: apt-get's install line shows what it wanted; the check
# then stops at the package file that is not there, or at building the packages.
install_call() { sed -n 's/^apt-get .* install -y -qq --no-install-recommends \(.*\) \[.*/\1/p' "$log"; }
while read -r debs wanted unwanted; do
    args=()
    [[ $debs == none ]] || args=("$debs")
    before=$failures
    current="check-minimal-install.sh ${args[*]:-without packages}"
    : >"$log"
    env -i PATH="$work/bin" FAKE_UID=0 FAKE_INSTALLED="" \
        bash "$tree/scripts/check-minimal-install.sh" "${args[@]}" >"$work/out" 2>"$work/err" || true
    line=" $(install_call) "
    for p in ${wanted//,/ }; do
        [[ $line == *" $p "* ]] || fail "$current: does not install $p: '$line'"
    done
    for p in ${unwanted//,/ }; do
        [[ $line != *" $p "* ]] || fail "$current: installs $p, which it does not need: '$line'"
    done
    ((failures == before)) && pass "$current: installs only what it needs"
done <<'CASES'
missing.deb debootstrap,xvfb,xdotool,x11-utils qt6-base-dev,dpkg-dev,clang-14,qemu-system-x86,lintian
none debootstrap,xvfb,xdotool,x11-utils,qt6-base-dev,dpkg-dev clang-14,qemu-system-x86,lintian
CASES

# build-deb.sh installs the packaging tools and the Build-Depends itself, nothing of the tests.
before=$failures
current="build-deb.sh as root, nothing installed"
: >"$log"
env -i PATH="$work/bin" FAKE_UID=0 FAKE_INSTALLED="" bash "$tree/scripts/build-deb.sh" >"$work/out" 2>"$work/err" || true
line=" $(install_call) "
for p in dpkg-dev debhelper git qt6-base-dev libhidapi-dev libudev-dev; do
    [[ $line == *" $p "* ]] || fail "$current: does not install $p: '$line'"
done
for p in xvfb clang-14 lintian qemu-system-x86 reuse; do
    [[ $line != *" $p "* ]] || fail "$current: installs $p, which it does not need: '$line'"
done
((failures == before)) && pass "$current: installs only what building the packages needs"

echo "check-install-packages: $failures failed"
((failures == 0))
