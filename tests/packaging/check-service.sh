#!/usr/bin/env bash

# SPDX-FileCopyrightText: 2026 ZELMORA BootLoader developers
# SPDX-License-Identifier: Apache-2.0

# Checks the bench service of the zelmora-flash package as installed:
#   - the template unit in /usr/lib/systemd/system, its system user in
#     /usr/lib/sysusers.d, the example settings in the documentation; nothing
#     enabled (no instance, no .wants link, nothing in /etc);
#   - systemd-sysusers creates the user from the packaged file: a system user
#     without a login shell;
#   - systemd-analyze verify has nothing to say about the unit;
#   - the unit's user, group, sandbox and restart lines; nothing that hides the
#     hidraw nodes or the netlink hot-plug notices; no shell in ExecStart;
#   - the argument list systemd builds from ExecStart and a settings file,
#     under systemd's rules for ${VAR} (one argument) and $VAR (split at
#     blanks, quotes keeping blanks in one argument): values with blanks,
#     quotes or a leading "-" stay where they are;
#   - the example settings set every value the unit needs and no other;
#   - every option ExecStart passes is one the packaged station knows.
#
#   check-service.sh ROOT                 ROOT: an unpacked zelmora-flash package
#   check-service.sh --build BUILD_DIR    installs the flash component of BUILD_DIR
#                                         (prefix /usr) into a temporary root first
#
# Exit status: 0 passed, 1 failed, 77 systemd's tools are missing.
set -euo pipefail

usage="usage: check-service.sh ROOT | --build BUILD_DIR"
for tool in systemd-analyze systemd-sysusers python3; do
    if ! command -v "$tool" >/dev/null; then
        echo "SKIP: $tool not installed (package systemd)" >&2
        exit 77
    fi
done

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
if [[ ${1:-} == --build ]]; then
    build=${2:?$usage}
    root=$work/root
    DESTDIR=$root cmake --install "$build" --component flash --prefix /usr >"$work/install.log" 2>&1 || {
        cat "$work/install.log" >&2
        echo "FAIL: cmake --install of the flash component" >&2
        exit 1
    }
else
    root=$(cd "${1:?$usage}" && pwd)
fi

failures=0
fail() { echo "FAIL: $*" >&2; failures=$((failures + 1)); }
pass() { echo "ok: $*"; }
pass_if_clean() { ((failures == $1)) && pass "$2"; return 0; }

template=zelmora-flash-station@.service
unit=$root/usr/lib/systemd/system/$template
sysusers=$root/usr/lib/sysusers.d/zelmora-flash.conf
example=$root/usr/share/doc/zelmora-flash/examples/station.conf
program=$root/usr/bin/zelmora-flash

# --- files -------------------------------------------------------------------
before=$failures
for f in "$unit" "$sysusers" "$example" "$program"; do
    [[ -f $f ]] || fail "not installed: ${f#"$root"}"
done
((failures == before)) || exit 1
# Installed, not enabled: an instance runs only once the administrator has
# written its settings and enabled it.
enabled=$(cd "$root" && find . \( -path './etc/*' -o -name '*.wants' -o -name '*.requires' \
    -o -name 'zelmora-flash-station@?*.service' \) -print)
[[ -z $enabled ]] || fail "the package enables something: $enabled"
pass_if_clean "$before" "unit, sysusers entry and example settings installed; nothing enabled"

# --- the system user -----------------------------------------------------------
before=$failures
users=$work/sysroot
mkdir -p "$users/etc"
if ! systemd-sysusers --root="$users" "$sysusers" >"$work/sysusers.log" 2>&1; then
    cat "$work/sysusers.log" >&2
    fail "systemd-sysusers refuses ${sysusers#"$root"}"
else
    entry=$(awk -F: '$1 == "zelmora-flash"' "$users/etc/passwd" 2>/dev/null)
    IFS=: read -r name _ uid gid _ home shell <<<"$entry"
    if [[ -z $entry ]]; then
        fail "systemd-sysusers made no user zelmora-flash"
    else
        ((uid > 0 && uid < 1000)) || fail "zelmora-flash is not a system user (uid $uid)"
        [[ $shell == */nologin ]] || fail "zelmora-flash may log in (shell $shell)"
        group=$(awk -F: -v g="$gid" '$3 == g { print $1 }' "$users/etc/group")
        [[ $group == zelmora-flash ]] || fail "zelmora-flash's group is '$group'"
    fi
fi
pass_if_clean "$before" "systemd-sysusers creates the system user zelmora-flash (no login)"

# --- systemd-analyze verify ----------------------------------------------------
# verify looks for the units the service depends on (sysinit.target,
# modprobe@.service) and the program under one root: the system's units and
# the package's files together.
before=$failures
vroot=$work/verify
mkdir -p "$vroot/usr/lib/systemd"
for dir in /usr/lib/systemd/system /lib/systemd/system; do
    [[ -d $dir ]] && cp -a "$dir" "$vroot/usr/lib/systemd/" && break
done
cp -a "$root/." "$vroot/"
if ! systemd-analyze verify --man=no --root="$vroot" zelmora-flash-station@bench1.service \
    >"$work/verify.log" 2>&1 || [[ -s $work/verify.log ]]; then
    cat "$work/verify.log" >&2
    fail "systemd-analyze verify is not clean on the unit"
fi
pass_if_clean "$before" "systemd-analyze verify: clean"

# --- the unit's lines ------------------------------------------------------------
before=$failures
# value KEY: the unit's values of KEY, one a line.
value() { sed -n "s/^$1=//p" "$unit"; }
has() { value "$1" | grep -qxF -- "$2" || fail "the unit lacks $1=$2"; }
for line in Type=exec User=zelmora-flash Group=zelmora-flash SupplementaryGroups=plugdev \
    EnvironmentFile=/etc/zelmora-flash/%i.conf LogsDirectory=zelmora-flash \
    StandardOutput=journal StandardError=journal \
    NoNewPrivileges=yes ProtectSystem=strict ProtectHome=yes PrivateTmp=yes DevicePolicy=closed \
    'DeviceAllow=char-hidraw rw' ProtectKernelTunables=yes ProtectKernelModules=yes \
    ProtectControlGroups=yes RestrictRealtime=yes LockPersonality=yes MemoryDenyWriteExecute=yes \
    CapabilityBoundingSet= SuccessExitStatus=143 Restart=on-abnormal RestartForceExitStatus=8 \
    WantedBy=multi-user.target Documentation='man:zelmora-flash(1)'; do
    has "${line%%=*}" "${line#*=}"
done
# The bootloaders' nodes and the hot-plug notices must stay reachable.
for hiding in PrivateDevices PrivateNetwork PrivateUsers; do
    [[ -z $(value $hiding) ]] || fail "the unit sets $hiding=$(value $hiding)"
done
families=" $(value RestrictAddressFamilies | tr '\n' ' ')"
for family in AF_NETLINK AF_UNIX; do
    [[ $families == *" $family "* ]] || fail "RestrictAddressFamilies= does not allow $family:$families"
done
exec_start=$(value ExecStart)
[[ $(grep -c '^ExecStart=' "$unit") == 1 ]] || fail "the unit has more than one ExecStart="
[[ ${exec_start%% *} == /usr/bin/zelmora-flash ]] || fail "ExecStart does not start the packaged program: $exec_start"
if [[ $exec_start =~ (^|[ /])(sh|bash|dash|env)( |$)|[\;\|\&\`] ]]; then
    fail "ExecStart goes through a shell or chains commands: $exec_start"
fi
[[ $exec_start == *" --log=/var/log/zelmora-flash/%i.jsonl "* ]] || fail "ExecStart does not log under LogsDirectory: $exec_start"
[[ $(value User) == "$(awk '$1 == "u" { print $2 }' "$sysusers")" ]] ||
    fail "User= is not the user the sysusers entry creates"
pass_if_clean "$before" "the unit's user, sandbox, restart policy and ExecStart"

# --- the argument list systemd builds ----------------------------------------------
# A settings file with the values that go wrong when a shell or a careless
# unit sees them: blanks, quotes, a leading "-", an option in a value.
before=$failures
cat >"$work/bench1.conf" <<'EOF'
# comment
IMAGE="/srv/fw/KX3 release 2.4/-image.upg"
SHA256='0123 --all'
MODEL=KX3
PORTS="--port 1-1.2  --port=1-1.3"
OPERATOR=nobody
OPTIONS="--operator='Jan Kowalski' \"--note=a  b\" --units=5"
EOF
# PORTS and OPTIONS are split at blanks, and quotes in them keep blanks in one argument.
expected=(/usr/bin/zelmora-flash --auto --port 1-1.2 --port=1-1.3 --expect-model=KX3
    '--expect-sha256=0123 --all' --station=bench-host/bench1 --retries=0
    --log=/var/log/zelmora-flash/bench1.jsonl '--operator=Jan Kowalski' '--note=a  b' --units=5
    -- program '/srv/fw/KX3 release 2.4/-image.upg')
python3 "$(dirname "$0")/systemd-exec-argv.py" "$unit" bench1 bench-host "$work/bench1.conf" \
    >"$work/argv" 2>"$work/argv.err" || { cat "$work/argv.err" >&2; fail "the argument list could not be built"; }
mapfile -t got <"$work/argv"
if [[ $(printf '%s\n' "${got[@]}") != $(printf '%s\n' "${expected[@]}") ]]; then
    fail "ExecStart with a sample setting gives:$(printf ' [%s]' "${got[@]}")"
fi
# The example itself: every value the unit needs without a default, and nothing
# else (a misspelt name would be silently ignored).
needed=$(grep -o '\${\?[A-Z_0-9]*}\?' <<<"$exec_start" | tr -d '${}' | sort -u)
defaults=$(value Environment | tr ' ' '\n' | sed -n 's/=.*//p' | sort -u)
offered=$(sed -n 's/^#\?\([A-Z_0-9]*\)=.*/\1/p' "$example" | sort -u)
set_in_example=$(sed -n 's/^\([A-Z_0-9]*\)=.*/\1/p' "$example" | sort -u)
for name in $needed; do
    grep -qx "$name" <<<"$offered" || fail "the example does not describe $name"
    [[ $name == OPTIONS ]] || grep -qx "$name" <<<"$defaults" || grep -qx "$name" <<<"$set_in_example" ||
        fail "the example leaves $name unset and the unit has no default for it"
done
for name in $offered; do
    grep -qx "$name" <<<"$needed" || fail "the example sets $name, which the unit does not use"
done
python3 "$(dirname "$0")/systemd-exec-argv.py" "$unit" bench1 bench-host "$example" >"$work/example.argv" \
    2>"$work/argv.err" || { cat "$work/argv.err" >&2; fail "the example's argument list could not be built"; }
pass_if_clean "$before" "ExecStart's arguments: ${#got[@]} words, each value where it belongs"

# --- the station knows the options ---------------------------------------------------
before=$failures
if help=$(env -i PATH=/usr/bin:/bin "$program" --help 2>&1); then
    if [[ $help != *--auto* ]]; then
        echo "note: this zelmora-flash has no automatic mode yet; its options are not checked"
    else
        for option in $(grep -- '^--.' "$work/example.argv" | sed 's/=.*//' | sort -u); do
            [[ $help == *"$option"* ]] || fail "ExecStart passes $option, which zelmora-flash --help does not know"
        done
        pass_if_clean "$before" "zelmora-flash --help knows every option ExecStart passes"
    fi
else
    fail "zelmora-flash --help failed: $help"
fi

echo "check-service: $failures failed"
((failures == 0))
