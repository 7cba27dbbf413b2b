#!/usr/bin/env bash
# Checks scripts/install-packages.sh, the one place the set-up scripts install
# Debian packages, against stand-ins for id, dpkg-query, sudo and apt-get:
#   - nothing missing: apt-get is not run;
#   - as root: apt-get installs exactly the missing packages of the lists,
#     without recommendations and with DEBIAN_FRONTEND=noninteractive;
#   - through sudo, whose clean environment drops what the caller exported:
#     apt-get still gets DEBIAN_FRONTEND=noninteractive;
#   - not root and no sudo: nothing is run, the exact apt-get line to run as
#     root is printed, and the exit status is 1;
#   - an unknown list: exit status 2.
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
for tool in bash env sed grep dirname cat; do
    ln -s "$(command -v "$tool")" "$work/bin/$tool"
done
log=$work/calls.log
cat >"$work/bin/id" <<'EOF'
#!/bin/bash
echo "$FAKE_UID"
EOF
cat >"$work/bin/dpkg-query" <<'EOF'
#!/bin/bash
# dpkg-query -W -f=... PACKAGE
for p in $FAKE_INSTALLED; do
    [[ $p == "${!#}" ]] && { printf 'install ok installed'; exit 0; }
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

install_line="apt-get install -y -qq --no-install-recommends beta gamma [DEBIAN_FRONTEND=noninteractive]"
before=$failures
run "nothing missing" 1000 "alpha beta gamma" no one two
expect_status 0
expect_calls ""
((failures == before)) && pass "$current: apt-get not run"

before=$failures
run "as root" 0 "alpha" no one two
expect_status 0
expect_calls "apt-get update -qq [DEBIAN_FRONTEND=readline]"$'\n'"$install_line"
((failures == before)) && pass "$current: installs beta gamma, noninteractive"

before=$failures
run "through sudo" 1000 "alpha" yes one two
expect_status 0
expect_calls "sudo apt-get"$'\n'"apt-get update -qq [DEBIAN_FRONTEND=unset]"$'\n'"sudo env"$'\n'"$install_line"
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

echo "check-install-packages: $failures failed"
((failures == 0))
