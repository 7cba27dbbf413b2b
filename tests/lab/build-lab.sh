#!/usr/bin/env bash
# Builds the lab: a Debian 12 guest for qemu in which one Linux kernel plays both ends of a
# USB HID connection (the dummy host controller and a configfs HID gadget), with the Qt,
# hidapi and udev runtime the program needs and a non-root user who logs in at the seat.
#
# Everything comes from Debian packages: the kernel and its modules from the linux-image
# package, busybox for the initramfs, the root file system from debootstrap. The result is
# kept in a cache folder outside the clone (see lab_dir in lab-common.sh) and built only when
# it is missing or this script or a file baked into the guest has changed.
#
# Usage: build-lab.sh [--force]
# Needs root (debootstrap, chroot) and the packages debootstrap, qemu-system-x86, e2fsprogs,
# cpio.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
# shellcheck source=lab-common.sh
. "$here/lab-common.sh"

force=0
[ "${1:-}" = --force ] && force=1

lab=$(lab_dir)
if [ "$force" = 0 ] && lab_ready "$lab"; then
  echo "lab: ready in $lab"
  exit 0
fi

[ "$(id -u)" -eq 0 ] || lab_die "building the lab needs root (debootstrap and chroot); run $0 as root once"
for tool in debootstrap mkfs.ext4 cpio dpkg-deb apt-get chroot; do
  command -v "$tool" >/dev/null || lab_die "$tool is missing: install $(lab_host_packages)"
done

mkdir -p "$(dirname "$lab")"
# Two builds of the same lab (two test runs at once) would trip over each other.
exec 9>"$(dirname "$lab")/.build.lock"
flock 9
if [ "$force" = 0 ] && lab_ready "$lab"; then
  echo "lab: ready in $lab (built meanwhile)"
  exit 0
fi

started=$SECONDS
work=$(mktemp -d "$(dirname "$lab")/.build.XXXXXX")
root=$work/rootfs
mounted=()
cleanup() {
  local m
  for ((i = ${#mounted[@]} - 1; i >= 0; i--)); do
    m=${mounted[i]}
    umount -l "$m" 2>/dev/null || true
  done
  rm -rf "$work"
}
trap cleanup EXIT

step() { echo "lab: [$((SECONDS - started)) s] $*"; }

# --- Where the packages come from: the mirror this machine's apt already uses. -----------
apt_uris() {
  # One-line and deb822 sources alike; disabled files do not end in .list or .sources.
  cat /etc/apt/sources.list /etc/apt/sources.list.d/*.list 2>/dev/null |
    awk '$1 == "deb" { for (i = 2; i <= NF; i++) if ($i ~ /^[a-z+]+:\/\//) { print $i; break } }'
  cat /etc/apt/sources.list.d/*.sources 2>/dev/null | awk '$1 == "URIs:" { for (i = 2; i <= NF; i++) print $i }'
}
mirror=$(apt_uris | grep -E '/debian/?$' | head -n 1 || true)
security=$(apt_uris | grep -E '/debian-security/?$' | head -n 1 || true)
[ -n "$mirror" ] || lab_die "no Debian mirror found in this machine's apt sources"
mirror=${mirror%/}
security=${security%/}

if ! apt-cache show linux-image-amd64 >/dev/null 2>&1; then
  step "apt-get update"
  apt-get update -qq
fi

# --- Kernel and busybox, unpacked from their packages. ------------------------------------
step "kernel and busybox packages"
kpkg=$(apt-cache depends linux-image-amd64 | awk '/Depends: linux-image-[0-9]/ { print $2; exit }')
[ -n "$kpkg" ] || lab_die "cannot tell which kernel package linux-image-amd64 stands for"
mkdir -p "$work/debs"
(cd "$work/debs" && apt-get download -q -o APT::Sandbox::User=root "$kpkg" busybox-static >/dev/null)
dpkg-deb -x "$work"/debs/linux-image-*.deb "$work/kernel"
dpkg-deb -x "$work"/debs/busybox-static_*.deb "$work/busybox"
kver=$(ls "$work/kernel/lib/modules")
[ -f "$work/kernel/boot/vmlinuz-$kver" ] || lab_die "no kernel image in $kpkg"

# --- Root file system. ------------------------------------------------------------------
step "debootstrap bookworm from $mirror"
debootstrap --variant=minbase bookworm "$root" "$mirror" >"$work/debootstrap.log" 2>&1 || {
  tail -n 30 "$work/debootstrap.log" >&2
  lab_die "debootstrap failed"
}

# The guest gets the same package versions as the machine that builds the binaries.
{
  echo "deb $mirror bookworm main"
  echo "deb $mirror bookworm-updates main"
  [ -n "$security" ] && echo "deb $security bookworm-security main"
} >"$root/etc/apt/sources.list"
for fs in proc sys dev; do
  mount --bind "/$fs" "$root/$fs"
  mounted+=("$root/$fs")
done
cp /etc/resolv.conf "$root/etc/resolv.conf" 2>/dev/null || true
# No service starts inside the chroot while packages are installed.
printf '#!/bin/sh\nexit 101\n' >"$root/usr/sbin/policy-rc.d"
chmod +x "$root/usr/sbin/policy-rc.d"

step "guest packages: ${LAB_GUEST_PACKAGES[*]}"
chroot "$root" apt-get update -qq >"$work/apt.log" 2>&1 || { tail -n 30 "$work/apt.log" >&2; lab_die "apt-get update in the guest failed"; }
DEBIAN_FRONTEND=noninteractive chroot "$root" apt-get install -y -q --no-install-recommends \
  "${LAB_GUEST_PACKAGES[@]}" >>"$work/apt.log" 2>&1 || {
  tail -n 30 "$work/apt.log" >&2
  lab_die "installing the guest packages failed"
}
rm -f "$root/usr/sbin/policy-rc.d"
# Qt's GUI library brings Mesa's drivers and with them LLVM, but the window draws without
# OpenGL, offscreen and on the virtual X server alike (which then runs without its GLX
# extension): some 160 MB that the guest would never load.
chroot "$root" dpkg --purge --force-depends libgl1-mesa-dri libllvm15 libz3-4 >>"$work/apt.log" 2>&1 ||
  lab_die "removing Mesa's drivers from the guest failed"

# --- Kernel modules: only the trees the lab loads from (the whole set is ~400 MB). --------
step "kernel modules of $kver"
kmods=$work/kernel/lib/modules/$kver
gmods=$root/lib/modules/$kver
mkdir -p "$gmods/kernel"
cp "$kmods"/modules.builtin* "$kmods"/modules.order "$gmods/"
for tree in drivers/usb drivers/hid drivers/input drivers/virtio drivers/block/virtio_blk.ko \
  fs/9p net/9p fs/netfs fs/fscache fs/ext4 fs/jbd2 fs/mbcache.ko fs/configfs lib crypto; do
  mkdir -p "$gmods/kernel/$(dirname "$tree")"
  cp -a "$kmods/kernel/$tree" "$gmods/kernel/$tree"
done
chroot "$root" depmod "$kver"
for module in "${LAB_GUEST_MODULES[@]}"; do
  chroot "$root" modprobe --set-version "$kver" --show-depends "$module" >/dev/null ||
    lab_die "module $module or one it needs is missing from the guest"
done

# --- The guest's own setup. -------------------------------------------------------------
step "guest setup"
echo zelmora-lab >"$root/etc/hostname"
: >"$root/etc/fstab"
# The user the program runs as: no groups beyond its own, so that any access it gets to a
# hidraw node comes from the udev rule under test.
chroot "$root" useradd --create-home --shell /bin/bash --user-group "$LAB_USER"
# It logs in at the seat's first console, which makes its session the seat's active one;
# that is the session udev's uaccess tag gives device access to.
mkdir -p "$root/etc/systemd/system/getty@tty1.service.d"
cat >"$root/etc/systemd/system/getty@tty1.service.d/autologin.conf" <<EOF
[Service]
ExecStart=
ExecStart=-/sbin/agetty --autologin $LAB_USER --noclear %I \$TERM
EOF
install -m 0755 "$here/guest/lab-start" "$root/usr/local/sbin/lab-start"
install -m 0644 "$here/guest/zelmora-lab.service" "$root/etc/systemd/system/zelmora-lab.service"
ln -sf /etc/systemd/system/zelmora-lab.service "$root/etc/systemd/system/multi-user.target.wants/zelmora-lab.service"
# The serial line is the lab's log, not a login prompt; nothing needs the network.
for unit in serial-getty@ttyS0.service systemd-networkd.service systemd-timesyncd.service \
  apt-daily.timer apt-daily-upgrade.timer e2scrub_all.timer e2scrub_reap.service fstrim.timer; do
  ln -sf /dev/null "$root/etc/systemd/system/$unit"
done
mkdir -p "$root/lab/build" "$root/lab/job"

# --- Trim what no one reads in the guest. -----------------------------------------------
step "trim"
for fs in "${mounted[@]}"; do umount -l "$fs"; done
mounted=()
rm -rf "$root"/usr/share/doc/* "$root"/usr/share/man/* "$root"/usr/share/info/* \
  "$root"/usr/share/locale/* "$root"/var/cache/apt/*.bin "$root"/var/cache/apt/archives/*.deb \
  "$root"/var/lib/apt/lists/* "$root"/var/log/*.log "$root/etc/resolv.conf"

# --- Initramfs: just enough to mount the root disk and hand over to systemd. -------------
step "initramfs"
ird=$work/initramfs
mkdir -p "$ird"/{bin,dev,proc,sys,newroot,modules}
cp "$work/busybox/bin/busybox" "$ird/bin/busybox"
for applet in sh mount umount insmod switch_root mkdir usleep echo cat ls; do
  ln -s busybox "$ird/bin/$applet"
done
n=0
while read -r kind path _; do
  [ "$kind" = insmod ] || continue
  n=$((n + 1))
  cp "$root$path" "$ird/modules/$(printf '%02d' "$n")-$(basename "$path")"
done < <(for m in virtio_pci virtio_blk crc32c_generic ext4; do
  chroot "$root" modprobe --set-version "$kver" --show-depends "$m"
done | awk '!seen[$0]++')
install -m 0755 "$here/guest/initramfs-init" "$ird/init"
(cd "$ird" && find . | cpio -o -H newc --quiet | gzip -9) >"$work/initrd.gz"

# --- Disk image. --------------------------------------------------------------------------
step "disk image"
size_mb=$(($(du -sm "$root" | cut -f1) * 13 / 10 + 64))
mkfs.ext4 -q -L zelmora-lab -d "$root" "$work/root.img" "${size_mb}M" >/dev/null
cp "$work/kernel/boot/vmlinuz-$kver" "$work/vmlinuz"

rm -rf "$lab.old"
[ -d "$lab" ] && mv "$lab" "$lab.old"
mkdir -p "$lab"
mv "$work/vmlinuz" "$work/initrd.gz" "$work/root.img" "$lab/"
echo "$kver" >"$lab/kernel-version"
lab_key >"$lab/stamp"
rm -rf "$lab.old"
step "done: $(du -sh "$lab" | cut -f1) in $lab (root file system $(du -sh --apparent-size "$lab/root.img" | cut -f1))"
