# shellcheck shell=bash disable=SC2034
# What the lab's scripts share: where the lab is kept, what goes into the guest, and how a
# built lab is told from a stale one.

LAB_USER=labuser
# The guest's packages beyond debootstrap's minimal base: an init with a seat manager (so
# that udev's uaccess tag has a session to grant to), udev, the program's runtime, and the
# tools the lab's scripts use in the guest; a virtual X server, for the benchmark's run of the
# window on a display (Qt's xcb platform comes with libqt6gui6).
LAB_GUEST_PACKAGES=(systemd systemd-sysv udev dbus libpam-systemd kmod acl procps
  libqt6core6 libqt6gui6 libqt6widgets6 libqt6test6 libhidapi-hidraw0 libudev1
  fonts-dejavu-core xvfb)
# Kernel modules the guest loads; the build checks that each one and its dependencies are there.
LAB_GUEST_MODULES=(dummy_hcd libcomposite usb_f_hid usbhid hid_generic configfs
  9pnet_virtio 9p virtio_pci virtio_blk ext4 crc32c_generic)

lab_die() {
  echo "lab: $*" >&2
  exit 1
}

lab_host_packages() { echo "qemu-system-x86 debootstrap e2fsprogs cpio"; }

lab_dir() {
  local home=${HOME:-$(getent passwd "$(id -u)" | cut -d: -f6)}
  echo "${ZELMORA_LAB_CACHE:-${XDG_CACHE_HOME:-$home/.cache}/zelmora-bootloader-lab}/lab"
}

# Changes whenever anything that is baked into the lab changes.
lab_key() {
  local here
  here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
  cat "$here/build-lab.sh" "$here/lab-common.sh" "$here/guest/initramfs-init" \
    "$here/guest/lab-start" "$here/guest/zelmora-lab.service" | sha256sum | cut -d' ' -f1
}

lab_ready() {
  local lab=$1
  [ -f "$lab/stamp" ] && [ "$(cat "$lab/stamp")" = "$(lab_key)" ] &&
    [ -f "$lab/vmlinuz" ] && [ -f "$lab/initrd.gz" ] && [ -f "$lab/root.img" ]
}
