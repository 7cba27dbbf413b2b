#!/usr/bin/env bash

# SPDX-FileCopyrightText: 2026 ZELMORA BootLoader developers
# SPDX-License-Identifier: Apache-2.0

# Proves the bench service's life under a real systemd, in a booted container:
#   1. debootstraps a minimal root of this machine's Debian release, without systemd, and
#      installs zelmora-flash there with apt-get --no-install-recommends: its Depends bring
#      what makes the system user, and the user is there;
#   2. writes a station's settings, enables zelmora-flash-station@line1 and boots the root with
#      systemd-nspawn -b (systemd as PID 1): the station runs as that user;
#   3. the argument list systemd builds from ExecStart and a settings file with quotes is the
#      one tests/packaging/systemd-exec-argv.py predicts (a probe with the same lines);
#   4. the start limit: killed again and again, the station is restarted twice, then its
#      third restart is refused and it stays failed;
#   5. an upgrade (the same package under a higher version) leaves the running station alone,
#      same process, and names it as still running the previous program;
#   6. dpkg -r stops it and disables it (no process, no link in /etc); purge keeps the audit
#      log folder and the user.
#
#   scripts/check-service-lifecycle.sh [DEB...]
#
# DEBs: zelmora-flash and zelmora-bootloader-udev; without them it builds the packages first
# (scripts/build-deb.sh, into build/deb). Run on demand, not by the tests: it needs root
# (debootstrap, systemd-nspawn) and the Debian archive this machine's apt uses; a few minutes.
# KEEP_ROOT=1 keeps the root afterwards for a look.
set -euo pipefail
cd "$(dirname "$0")/.."
src=$PWD

say() { echo "service-lifecycle: $*"; }
die() { echo "service-lifecycle: FAILED: $*" >&2; exit 1; }

[ "$(id -u)" -eq 0 ] || die "needs root (debootstrap, systemd-nspawn)"
debs=("$@")
lists=(service-lifecycle)
[ ${#debs[@]} -gt 0 ] || lists+=(deb)
scripts/install-packages.sh "${lists[@]}"
if [ ${#debs[@]} -eq 0 ]; then
  scripts/build-deb.sh >/dev/null
  mapfile -t debs < <(ls build/deb/zelmora-flash_*.deb build/deb/zelmora-bootloader-udev_*.deb)
fi
flash_deb='' udev_deb=''
for deb in "${debs[@]}"; do
  [ -f "$deb" ] || die "no such package: $deb"
  case $(dpkg-deb -f "$deb" Package) in
    zelmora-flash) flash_deb=$deb ;;
    zelmora-bootloader-udev) udev_deb=$deb ;;
  esac
done
[ -n "$flash_deb" ] && [ -n "$udev_deb" ] || die "give the zelmora-flash and zelmora-bootloader-udev packages"

# shellcheck source=lib/debian-root.sh
. scripts/lib/debian-root.sh
debian_root_archive

work=$(mktemp -d /var/tmp/zelmora-lifecycle.XXXXXX)
root=$work/root
mounted=() nspawn_pid=''
cleanup() {
  if [ -n "$nspawn_pid" ] && kill -0 "$nspawn_pid" 2>/dev/null; then
    kill -TERM "$nspawn_pid" 2>/dev/null || true
    for _ in $(seq 1 60); do kill -0 "$nspawn_pid" 2>/dev/null || break; sleep 0.5; done
    kill -KILL "$nspawn_pid" 2>/dev/null || true
  fi
  debian_root_unmount
  if [ "${KEEP_ROOT:-0}" = 1 ]; then say "root kept in $root"; else rm -rf "$work"; fi
}
trap cleanup EXIT
trap 'exit 130' INT TERM

say "debootstrap --variant=minbase $release from $mirror"
debian_root_make minbase "$root" "$work/debootstrap.log"
# apt and dpkg run in the root before it boots (chroot), and inside it once it has.
debian_root_bind "$root" proc dev
in_root() { chroot "$root" env -i PATH=/usr/sbin:/usr/bin:/sbin:/bin HOME=/root LC_ALL=C.UTF-8 "$@"; }
! in_root dpkg-query -W -f '${Status}' systemd 2>/dev/null | grep -q 'ok installed' ||
  die "the minimal root already has systemd; the check needs one without"

# --- 1. the package brings what makes its user -------------------------------------------
mkdir -p "$root/root/debs"
cp "$flash_deb" "$udev_deb" "$root/root/debs/"
in_root apt-get update -qq >"$work/apt.log" 2>&1 || { cat "$work/apt.log" >&2; die "apt-get update failed"; }
in_root env DEBIAN_FRONTEND=noninteractive apt-get install -y -q --no-install-recommends \
  "/root/debs/$(basename "$udev_deb")" "/root/debs/$(basename "$flash_deb")" >>"$work/apt.log" 2>&1 ||
  { tail -n 30 "$work/apt.log" >&2; die "installing the packages failed"; }
in_root getent passwd zelmora-flash >/dev/null ||
  die "installed into a root without systemd, zelmora-flash has no system user"
say "installed into a root without systemd: $(in_root dpkg-query -W -f '${Package} ${Version}' systemd) came with it, and the user zelmora-flash: $(in_root getent passwd zelmora-flash)"

# The same package under a higher version, for the upgrade.
version=$(dpkg-deb -f "$flash_deb" Version)
next=$version+lifecycle1
dpkg-deb -R "$flash_deb" "$work/next"
sed -i "s/^Version: .*/Version: $next/" "$work/next/DEBIAN/control"
dpkg-deb --root-owner-group -b "$work/next" "$root/root/debs/zelmora-flash-next.deb" >/dev/null

# --- 2. a station's settings, enabled; a probe that prints its arguments --------------------
head -c 4096 /dev/urandom >"$root/srv/kx3.upg"
sha=$(sha256sum "$root/srv/kx3.upg" | cut -d' ' -f1)
mkdir -p "$root/etc/zelmora-flash"
cat >"$root/etc/zelmora-flash/line1.conf" <<EOF
IMAGE=/srv/kx3.upg
SHA256=$sha
MODEL=KX3
PORTS="--port 1-1.1  --port '1-1.2'"
OPTIONS="--operator='Jan Kowalski'"
EOF
in_root systemctl enable zelmora-flash-station@line1.service >>"$work/apt.log" 2>&1 ||
  die "systemctl enable zelmora-flash-station@line1 failed"
unit=/usr/lib/systemd/system/zelmora-flash-station@.service
cat >"$root/usr/local/bin/argv-probe" <<'EOF'
#!/bin/sh
for a in "$@"; do printf '%s\n' "$a"; done >/var/tmp/argv-probe.out
EOF
chmod +x "$root/usr/local/bin/argv-probe"
{
  printf '[Service]\nType=oneshot\n'
  grep -E '^(Environment|EnvironmentFile|ExecStart)=' "$root$unit" | sed 's|/usr/bin/zelmora-flash|/usr/local/bin/argv-probe|'
} >"$root/etc/systemd/system/argv-probe@.service"
# Booted, the container runs its own services: no more stand-in that refuses them.
rm -f "$root/usr/sbin/policy-rc.d"
debian_root_unmount

# --- boot ------------------------------------------------------------------------------------
say "systemd-nspawn -b"
# Not registered with a machine manager, in no scope of its own: this machine may run no
# systemd or D-Bus.
systemd-nspawn --quiet --register=no --keep-unit --private-network -D "$root" -b \
  </dev/null >"$work/console.log" 2>&1 &
nspawn_pid=$!
leader=''
for _ in $(seq 1 120); do
  kill -0 "$nspawn_pid" 2>/dev/null || { cat "$work/console.log" >&2; die "systemd-nspawn ended"; }
  # The container's PID 1: nspawn's child that is process 1 in its own PID namespace.
  for p in $(pgrep -P "$nspawn_pid"); do
    grep -Eq '^NSpid:.*[[:space:]]1$' "/proc/$p/status" 2>/dev/null && leader=$p && break
  done
  [ -n "$leader" ] && break
  sleep 0.5
done
[ -n "$leader" ] || die "no systemd in the container"
inside() { nsenter -t "$leader" -a env -i PATH=/usr/sbin:/usr/bin:/sbin:/bin LC_ALL=C.UTF-8 "$@"; }
# within SECONDS COMMAND...: retries COMMAND every 0.5 s until it succeeds.
within() {
  local deadline=$((SECONDS + $1))
  shift
  until "$@"; do ((SECONDS < deadline)) || return 1; sleep 0.5; done
}
# (no D-Bus in the root, so no is-system-running --wait)
booted() { state=$(inside systemctl is-system-running 2>/dev/null || true); [[ $state =~ ^(running|degraded)$ ]]; }
within 120 booted || die "the container did not finish booting (systemd says '$state')"
say "booted, systemd as PID 1: $state"
station=zelmora-flash-station@line1.service
show() { inside systemctl show --property="$1" --value "$station"; }
running() { [ "$(show ActiveState)" = active ] && [ "$(show MainPID)" -gt 0 ]; }
within 30 running || { inside journalctl -b -u "$station" --no-pager | tail -n 20 >&2; die "$station did not start"; }
pid=$(show MainPID)
owner=$(inside stat -c %U "/proc/$pid")
[ "$owner" = zelmora-flash ] || die "$station runs as $owner"
say "$station started at boot, process $pid as zelmora-flash"

# --- 3. the argument list -------------------------------------------------------------------
inside systemctl start argv-probe@line1.service || die "the argument probe failed"
python3 tests/packaging/systemd-exec-argv.py "$root$unit" line1 "$(inside cat /proc/sys/kernel/hostname)" \
  "$root/etc/zelmora-flash/line1.conf" >"$work/argv.expected"
# The probe prints its arguments, not its own name, which is the station's in the model.
[ "$(head -n 1 "$work/argv.expected")" = /usr/bin/zelmora-flash ] || die "the model starts ExecStart with $(head -n 1 "$work/argv.expected")"
if ! tail -n +2 "$work/argv.expected" | diff -u - "$root/var/tmp/argv-probe.out" >"$work/argv.diff"; then
  cat "$work/argv.diff" >&2
  die "systemd's argument list differs from systemd-exec-argv.py's (above)"
fi
say "ExecStart's arguments under systemd: $(wc -l <"$work/argv.expected") words, as systemd-exec-argv.py says (quotes in PORTS and OPTIONS kept blanks)"

# --- 4. the start limit ---------------------------------------------------------------------
for restart in 1 2 3; do
  before=$(show MainPID)
  inside sh -c "kill -KILL $before"
  if ((restart < 3)); then
    within 30 sh -c "[ \"\$(nsenter -t $leader -a systemctl show --property=NRestarts --value $station)\" = $restart ]" &&
      within 30 running || die "$station was not restarted after kill number $restart"
  fi
done
refused() { [ "$(show ActiveState)" = failed ] && inside journalctl -b -u "$station" --no-pager | grep -q 'Start request repeated too quickly'; }
within 30 refused ||
  die "after a third kill $station is $(show ActiveState) ($(show Result)), expected failed by its start limit"
say "start limit: restarted twice (three starts, the first included), the third restart refused: \"Start request repeated too quickly\""
inside systemctl reset-failed "$station"
inside systemctl start "$station"
within 30 running || die "$station did not start again after reset-failed"
pid=$(show MainPID)

# --- 5. an upgrade leaves it running and names it ---------------------------------------------
inside env DEBIAN_FRONTEND=noninteractive dpkg -i /root/debs/zelmora-flash-next.deb >"$work/upgrade.log" 2>&1 ||
  { cat "$work/upgrade.log" >&2; die "the upgrade failed"; }
[ "$(show MainPID)" = "$pid" ] && running || die "the upgrade stopped or restarted $station"
grep -q "$station still runs the previous zelmora-flash ($version)" "$work/upgrade.log" ||
  { cat "$work/upgrade.log" >&2; die "the upgrade did not name $station as running the previous program"; }
say "upgrade to $next: $station still running (process $pid), and named: $(grep -m1 'still runs' "$work/upgrade.log")"

# --- 6. removal stops and disables it; purge keeps the logs and the user ----------------------
inside env DEBIAN_FRONTEND=noninteractive dpkg -r zelmora-flash >"$work/remove.log" 2>&1 ||
  { cat "$work/remove.log" >&2; die "dpkg -r zelmora-flash failed"; }
! inside sh -c "kill -0 $pid" 2>/dev/null || die "after dpkg -r, process $pid still runs"
active=$(inside systemctl list-units --plain --no-legend --state=active 'zelmora-flash-station@*' || true)
[ -z "$active" ] || die "after dpkg -r still active: $active"
links=$(find "$root/etc/systemd" -name 'zelmora-flash-station@*')
[ -z "$links" ] || die "after dpkg -r still enabled: ${links//$root/}"
say "dpkg -r: $station stopped and disabled"
inside env DEBIAN_FRONTEND=noninteractive dpkg --purge zelmora-flash >>"$work/remove.log" 2>&1 ||
  { cat "$work/remove.log" >&2; die "dpkg --purge zelmora-flash failed"; }
[ -d "$root/var/log/zelmora-flash" ] || die "purge removed the audit log folder"
inside getent passwd zelmora-flash >/dev/null || die "purge removed the user"
say "purged: /var/log/zelmora-flash and the user zelmora-flash stay"
say "PASSED"
