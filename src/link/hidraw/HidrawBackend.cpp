// SPDX-FileCopyrightText: 2026 ZELMORA BootLoader developers
// SPDX-License-Identifier: Apache-2.0

#include "HidrawBackend.h"

#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QSocketNotifier>

#include <hidapi.h>
#include <libudev.h>

#include <algorithm>
#include <cerrno>
#include <set>
#include <utility>

#include <fcntl.h>
#include <linux/hidraw.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <unistd.h>

namespace {

QString fromWide(const wchar_t* text)
{
    return text ? QString::fromWCharArray(text) : QString();
}

// The kernel's own copy of the descriptor, for when sysfs is not there to read.
std::optional<ParsedReportLengths> reportLengthsFromNode(int fd)
{
    int size = 0;
    if (::ioctl(fd, HIDIOCGRDESCSIZE, &size) < 0 || size <= 0)
        return std::nullopt;
    hidraw_report_descriptor descriptor{};
    descriptor.size = static_cast<std::uint32_t>(std::min<int>(size, HID_MAX_DESCRIPTOR_SIZE));
    if (::ioctl(fd, HIDIOCGRDESC, &descriptor) < 0)
        return std::nullopt;
    return parseReportDescriptor(std::span(descriptor.value, descriptor.size));
}

// Closes the descriptor it holds, so that no way out of opening a connection leaks one.
class FileDescriptor
{
public:
    explicit FileDescriptor(int fd) : fd_(fd) {}
    FileDescriptor(FileDescriptor&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
    FileDescriptor& operator=(FileDescriptor&&) = delete;
    ~FileDescriptor()
    {
        if (fd_ >= 0)
            ::close(fd_);
    }
    int get() const { return fd_; }

private:
    int fd_;
};

// Reads and writes go straight to the node: the kernel lets one thread write while another
// reads, and nothing here is shared between the two but the descriptor itself.
class HidrawConnection final : public HidConnection
{
public:
    HidrawConnection(FileDescriptor node, const ParsedReportLengths& lengths)
        : node_(std::move(node)), lengths_(lengths)
    {
        // Only reads heed it: hidraw sends an output report whole whatever the flag says.
        const int flags = ::fcntl(node_.get(), F_GETFL);
        nonBlocking_ = flags >= 0 && ::fcntl(node_.get(), F_SETFL, flags | O_NONBLOCK) == 0;
    }

    ReportLengths reportLengths() const override { return {lengths_.input, lengths_.output}; }

    // hidraw keeps its own input queue; there is nothing to size.
    bool setInputBufferCount(int) override { return false; }

    std::optional<SystemError> write(std::span<const std::uint8_t> report) override
    {
        // hidraw wants the report ID in byte 0, as we keep it; for a device without report
        // IDs usbhid drops the 0 byte before sending.
        ssize_t written;
        do {
            written = ::write(node_.get(), report.data(), report.size());
        } while (written < 0 && errno == EINTR);
        if (written < 0)
            return SystemError{errno != 0 ? errno : EIO, SystemError::Action::Write};
        // A report goes out whole or not at all as far as the device is concerned.
        if (static_cast<std::size_t>(written) != report.size())
            return SystemError{EIO, SystemError::Action::Write};
        return std::nullopt;
    }

    ReadResult read(std::span<std::uint8_t> buffer) override
    {
        // The program reads once the event loop has seen the node readable: on a node that
        // does not block, the read itself says whether anything is there; on one that does,
        // a look without waiting comes first.
        if (!nonBlocking_) {
            pollfd node{node_.get(), POLLIN, 0};
            const int ready = ::poll(&node, 1, 0);
            if (ready < 0 && errno != EINTR && errno != EAGAIN)
                return gone(errno);
            if (ready <= 0)
                return {};
            // hidraw flags a node whose device has gone with POLLERR | POLLHUP.
            if (node.revents & (POLLERR | POLLHUP | POLLNVAL))
                return gone(ENODEV);
            if (!(node.revents & POLLIN))
                return {};
        }

        // hidraw leaves out the ID byte of devices that use no report IDs: a 0 goes in front.
        const std::size_t idBytes = lengths_.usesReportIds || buffer.empty() ? 0 : 1;
        const std::span<std::uint8_t> target = buffer.subspan(idBytes);
        const ssize_t got = ::read(node_.get(), target.data(), target.size());
        if (got < 0) {
            if (errno == EINTR || errno == EAGAIN || errno == EWOULDBLOCK)
                return {};
            // hidraw answers a read on a node whose device has gone with EIO.
            return gone(errno);
        }
        // hidraw never hands over an empty report; nothing at all means the other end closed.
        if (got == 0 && !target.empty())
            return gone(ENODEV);
        if (idBytes != 0)
            buffer[0] = 0;
        return {static_cast<std::size_t>(got) + idBytes, std::nullopt};
    }

    // The node itself: it polls readable for a waiting report and for a device that has gone.
    ReadyHandle readyHandle() const override { return {node_.get()}; }

private:
    static ReadResult gone(int code) { return {0, SystemError{code, SystemError::Action::Read}}; }

    FileDescriptor node_;
    ParsedReportLengths lengths_;
    bool nonBlocking_ = false;
};

} // namespace

namespace hidraw {

QString reportDescriptorPath(const QString& devicePath, const QString& sysfsRoot)
{
    static const QRegularExpression nodeName(QStringLiteral("^hidraw[0-9]+$"));
    const QString name = QFileInfo(devicePath).fileName();
    if (!nodeName.match(name).hasMatch())
        return {};
    return sysfsRoot + QStringLiteral("/class/hidraw/") + name +
           QStringLiteral("/device/report_descriptor");
}

namespace {

// The canonical folder of the device behind a hidraw node (<sysfsRoot>/class/hidraw/hidrawN/
// device, links resolved). Empty when the path does not name a hidraw node or sysfs has none.
QString nodeDeviceDir(const QString& devicePath, const QString& sysfsRoot)
{
    static const QRegularExpression nodeName(QStringLiteral("^hidraw[0-9]+$"));
    const QString name = QFileInfo(devicePath).fileName();
    if (!nodeName.match(name).hasMatch())
        return {};
    return QFileInfo(sysfsRoot + QStringLiteral("/class/hidraw/") + name + QStringLiteral("/device"))
        .canonicalFilePath();
}

} // namespace

QString usbPortPath(const QString& devicePath, const QString& sysfsRoot)
{
    // A USB device's folder is named after its port path; its interfaces ("1-1.2:1.0") and
    // the root hubs ("usb1") are not.
    static const QRegularExpression portName(QStringLiteral("^[0-9]+-[0-9]+(\\.[0-9]+)*$"));
    QString dir = nodeDeviceDir(devicePath, sysfsRoot);
    const QString root = QFileInfo(sysfsRoot).canonicalFilePath();
    while (!dir.isEmpty() && dir != root && dir != QStringLiteral("/")) {
        const QFileInfo here(dir);
        if (portName.match(here.fileName()).hasMatch())
            return here.fileName();
        dir = here.path();
    }
    return {};
}

std::uint64_t nodeAppearance(const QString& devicePath, const QString& sysfsRoot)
{
    // The kernel names each HID device it adds "bus:vendor:product.N" with N from one counter
    // that only goes up until the next boot, so a replug is a new N even where the hidraw
    // number is handed out again.
    static const QRegularExpression hidName(
        QStringLiteral("^[0-9A-Fa-f]{4}:[0-9A-Fa-f]{4}:[0-9A-Fa-f]{4}\\.([0-9A-Fa-f]{1,16})$"));
    const QString dir = nodeDeviceDir(devicePath, sysfsRoot);
    if (dir.isEmpty())
        return 0;
    const QRegularExpressionMatch match = hidName.match(QFileInfo(dir).fileName());
    return match.hasMatch() ? match.captured(1).toULongLong(nullptr, 16) : 0;
}

std::optional<ParsedReportLengths> reportLengthsFromSysfs(const QString& devicePath,
                                                          const QString& sysfsRoot)
{
    const QString path = reportDescriptorPath(devicePath, sysfsRoot);
    if (path.isEmpty())
        return std::nullopt;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly | QIODevice::Unbuffered))
        return std::nullopt;
    // sysfs gives no real file size, so read until the end.
    const QByteArray bytes = file.readAll();
    if (bytes.isEmpty())
        return std::nullopt;
    return parseReportDescriptor(std::span(reinterpret_cast<const std::uint8_t*>(bytes.constData()),
                                           static_cast<std::size_t>(bytes.size())));
}

std::vector<HidDeviceInfo> deviceInfos(const hid_device_info* list)
{
    std::vector<HidDeviceInfo> devices;
    std::set<QString> seen;
    for (const hid_device_info* entry = list; entry; entry = entry->next) {
        if (!entry->path)
            continue;
        QString path = QFile::decodeName(entry->path);
        if (!seen.insert(path).second)
            continue;
        devices.push_back({std::move(path), fromWide(entry->product_string),
                           fromWide(entry->manufacturer_string), fromWide(entry->serial_number),
                           QString()});
    }
    return devices;
}

OpenResult connectionOnNode(int nodeFd, const ParsedReportLengths& lengths)
{
    FileDescriptor node(nodeFd);
    // The node stays open shared, as other tools expect, but among programs that ask for this
    // lock only one drives the bootloader: two would interleave their commands and each take
    // the other's replies. The lock belongs to this open descriptor, so it goes when the
    // connection closes, the device is unplugged or the program dies.
    if (::flock(node.get(), LOCK_EX | LOCK_NB) != 0) {
        if (errno == EWOULDBLOCK)
            return SystemError{errno, SystemError::Action::Claim};
        // Any other failure only means there is no lock to be had here (a file system without
        // them): that costs the coordination, not the device.
    }
    return std::unique_ptr<HidConnection>(
        std::make_unique<HidrawConnection>(std::move(node), lengths));
}

} // namespace hidraw

HidrawBackend::HidrawBackend(QObject* parent) : HidBackend(parent)
{
    hid_init();
    startWatching();
}

HidrawBackend::~HidrawBackend()
{
    stopWatching();
    hid_exit();
}

void HidrawBackend::startWatching()
{
    udev_ = udev_new();
    if (!udev_)
        return;
    // Without a udev daemon (containers, minimal systems) nothing relays the kernel's events,
    // so we listen to the kernel directly; the device nodes then come from devtmpfs.
    const char* source = ::access("/run/udev/control", F_OK) == 0 ? "udev" : "kernel";
    monitor_ = udev_monitor_new_from_netlink(udev_, source);
    if (!monitor_ ||
        udev_monitor_filter_add_match_subsystem_devtype(monitor_, "hidraw", nullptr) < 0 ||
        udev_monitor_enable_receiving(monitor_) < 0) {
        stopWatching();
        return;
    }
    const int fd = udev_monitor_get_fd(monitor_);
    if (fd < 0) {
        stopWatching();
        return;
    }
    notifier_ = new QSocketNotifier(fd, QSocketNotifier::Read, this);
    connect(notifier_, &QSocketNotifier::activated, this, &HidrawBackend::drainMonitor);
}

void HidrawBackend::stopWatching()
{
    delete notifier_;
    notifier_ = nullptr;
    if (monitor_)
        udev_monitor_unref(monitor_);
    monitor_ = nullptr;
    if (udev_)
        udev_unref(udev_);
    udev_ = nullptr;
}

void HidrawBackend::drainMonitor()
{
    // A burst of events (a device with several interfaces) becomes one notice. Events that do
    // not pass the hidraw filter are dropped inside libudev and leave no trace here. What an
    // event says is not used: udev delivers it late, sometimes after the node's number went to
    // the next device, so the list is looked at again instead.
    bool changed = false;
    for (;;) {
        errno = 0;
        udev_device* device = udev_monitor_receive_device(monitor_);
        if (!device)
            break;
        udev_device_unref(device);
        changed = true;
    }
    // Anything but "nothing more to read" may mean lost events (a full socket buffer); the
    // list is cheap to look at again.
    if (errno != EAGAIN && errno != EWOULDBLOCK && errno != 0)
        changed = true;
    if (changed)
        emit devicesChanged();
}

std::vector<HidDeviceInfo> HidrawBackend::enumerate()
{
    hid_device_info* list = hid_enumerate(0, 0);
    std::vector<HidDeviceInfo> devices = hidraw::deviceInfos(list);
    hid_free_enumeration(list);
    for (HidDeviceInfo& device : devices) {
        device.port = hidraw::usbPortPath(device.path);
        device.appearance = hidraw::nodeAppearance(device.path);
    }
    return devices;
}

OpenResult HidrawBackend::open(const QString& path)
{
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDWR | O_CLOEXEC);
    if (fd < 0)
        return SystemError{errno, SystemError::Action::Open};
    std::optional<ParsedReportLengths> lengths = hidraw::reportLengthsFromSysfs(path);
    if (!lengths)
        lengths = reportLengthsFromNode(fd);
    if (!lengths) {
        ::close(fd);
        return SystemError{EIO, SystemError::Action::Describe};
    }
    return hidraw::connectionOnNode(fd, *lengths);
}
