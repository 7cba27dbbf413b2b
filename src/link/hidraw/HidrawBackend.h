// SPDX-FileCopyrightText: 2026 ZELMORA BootLoader developers
// SPDX-License-Identifier: Apache-2.0

#pragma once
// HID devices on Linux: hidapi's hidraw backend to list the devices, our own descriptor on the
// hidraw node to talk to one, a libudev monitor for noticing hidraw nodes coming and going.
//
// Reports do not go through hidapi: its hidraw backend keeps one error text per device that
// hid_write and hid_read_timeout both replace without a lock, and a device may be written
// from one thread while it is read in another, so an unplug that fails both at once could
// free it twice. The node's own descriptor also tells the reader's event loop when a report
// waits, which hidapi's handle does not offer.

#include "HidBackend.h"
#include "ReportDescriptor.h"

#include <cstdint>
#include <optional>

class QSocketNotifier;
struct hid_device_info;
struct udev;
struct udev_monitor;

// The pieces of the backend that do not need a device, kept apart so that they can be tested.
namespace hidraw {

// The sysfs file holding a hidraw node's report descriptor: /dev/hidrawN maps to
// <sysfsRoot>/class/hidraw/hidrawN/device/report_descriptor. Empty when the path does not
// name a hidraw node.
QString reportDescriptorPath(const QString& devicePath,
                             const QString& sysfsRoot = QStringLiteral("/sys"));

// The report lengths of a hidraw node, from its report descriptor in sysfs; nullopt when the
// descriptor cannot be read.
std::optional<ParsedReportLengths>
reportLengthsFromSysfs(const QString& devicePath,
                       const QString& sysfsRoot = QStringLiteral("/sys"));

// The USB port path of a hidraw node ("1-1.2": bus 1, port 1 of the root hub, port 2 of the
// hub behind it), from the USB device above <sysfsRoot>/class/hidraw/hidrawN/device. Empty
// when the node is not on USB or sysfs does not say.
QString usbPortPath(const QString& devicePath, const QString& sysfsRoot = QStringLiteral("/sys"));

// Which appearance of a hidraw node this is: the number the kernel gave the HID device behind
// it (…/0003:1209:0001.0013 gives 0x13). A unit unplugged and plugged in again usually gets the
// same hidraw number back, but never the same HID device number before the next boot. It is
// read from sysfs, not counted from hot-plug notices: those come late, and a stale removal
// would make a unit plugged in meanwhile look replugged in the middle of its run. 0 when sysfs
// does not say.
std::uint64_t nodeAppearance(const QString& devicePath,
                             const QString& sysfsRoot = QStringLiteral("/sys"));

// hidapi's device list in our terms. hidapi lists a device once per top-level collection;
// we list each node once.
std::vector<HidDeviceInfo> deviceInfos(const hid_device_info* list);

// A connection over an open hidraw node (or anything that reads and writes like one), which
// it takes over and closes, also when it fails. It holds the program's exclusive advisory lock
// on the node for as long as it lives; a node locked by another program fails with `inUse`.
// Reads come shaped like reads on Windows: byte 0 = report ID, then the payload.
OpenResult connectionOnNode(int nodeFd, const ParsedReportLengths& lengths);

} // namespace hidraw

class HidrawBackend : public HidBackend
{
    Q_OBJECT
public:
    explicit HidrawBackend(QObject* parent = nullptr);
    ~HidrawBackend() override;

    std::vector<HidDeviceInfo> enumerate() override;
    OpenResult open(const QString& path) override;

    // False when udev could not be set up: devices are then found only when the list is
    // asked for again.
    bool watchesDevices() const { return notifier_ != nullptr; }

private:
    void startWatching();
    void stopWatching();
    void drainMonitor();

    udev* udev_ = nullptr;
    udev_monitor* monitor_ = nullptr;
    QSocketNotifier* notifier_ = nullptr;
};
