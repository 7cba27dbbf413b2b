#include "HidapiBackend.h"

#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QSocketNotifier>

#include <hidapi.h>
#include <libudev.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <set>

#include <fcntl.h>
#include <linux/hidraw.h>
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

class HidapiConnection final : public HidConnection
{
public:
    HidapiConnection(hid_device* device, ParsedReportLengths lengths)
        : device_(device), lengths_(lengths)
    {
    }
    ~HidapiConnection() override { hid_close(device_); }

    ReportLengths reportLengths() const override { return {lengths_.input, lengths_.output}; }

    // hidraw keeps its own input queue; there is nothing to size.
    bool setInputBufferCount(int) override { return false; }

    int write(std::span<const std::uint8_t> report) override
    {
        errno = 0;
        // hidapi wants the report ID in byte 0, as we keep it; for a device without report
        // IDs the kernel drops the 0 byte before sending.
        if (hid_write(device_, report.data(), report.size()) >= 0)
            return 0;
        const int error = errno;
        return error != 0 ? error : EIO;
    }

    ReadResult read(std::span<std::uint8_t> buffer, std::chrono::milliseconds timeout) override
    {
        const int waitMs = static_cast<int>(
            std::clamp<std::chrono::milliseconds::rep>(timeout.count(), 0, INT_MAX));
        return hidraw::readReport(
            buffer, lengths_.usesReportIds, [this, waitMs](std::span<std::uint8_t> target) {
                return hid_read_timeout(device_, target.data(), target.size(), waitMs);
            });
    }

private:
    hid_device* device_;
    ParsedReportLengths lengths_;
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
                           fromWide(entry->manufacturer_string), fromWide(entry->serial_number)});
    }
    return devices;
}

ReadResult readReport(std::span<std::uint8_t> buffer, bool usesReportIds,
                      const std::function<int(std::span<std::uint8_t>)>& rawRead)
{
    const std::size_t idBytes = usesReportIds || buffer.empty() ? 0 : 1;
    const int got = rawRead(buffer.subspan(idBytes));
    if (got < 0)
        return {ReadResult::Status::Gone, 0};
    if (got == 0)
        return {ReadResult::Status::Timeout, 0};
    if (idBytes != 0)
        buffer[0] = 0;
    const std::size_t size = std::min(static_cast<std::size_t>(got) + idBytes, buffer.size());
    return {ReadResult::Status::Report, size};
}

} // namespace hidraw

HidapiBackend::HidapiBackend(QObject* parent) : HidBackend(parent)
{
    hid_init();
    startWatching();
}

HidapiBackend::~HidapiBackend()
{
    stopWatching();
    hid_exit();
}

void HidapiBackend::startWatching()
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
    connect(notifier_, &QSocketNotifier::activated, this, &HidapiBackend::drainMonitor);
}

void HidapiBackend::stopWatching()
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

void HidapiBackend::drainMonitor()
{
    // A burst of events (a device with several interfaces) becomes one notice. Events that do
    // not pass the hidraw filter are dropped inside libudev and leave no trace here.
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

std::vector<HidDeviceInfo> HidapiBackend::enumerate()
{
    hid_device_info* list = hid_enumerate(0, 0);
    std::vector<HidDeviceInfo> devices = hidraw::deviceInfos(list);
    hid_free_enumeration(list);
    return devices;
}

OpenResult HidapiBackend::open(const QString& path)
{
    const QByteArray nativePath = QFile::encodeName(path);
    // hidapi reports failures as text and may have overwritten errno by the time it returns,
    // so the node is opened once by hand to learn why it cannot be.
    const int probe = ::open(nativePath.constData(), O_RDWR | O_CLOEXEC);
    if (probe < 0)
        return OpenFailure{errno};
    std::optional<ParsedReportLengths> lengths = hidraw::reportLengthsFromSysfs(path);
    if (!lengths)
        lengths = reportLengthsFromNode(probe);
    ::close(probe);
    if (!lengths)
        return OpenFailure{EIO};

    errno = 0;
    hid_device* device = hid_open_path(nativePath.constData());
    if (!device) {
        const int error = errno;
        return OpenFailure{error != 0 ? error : EIO};
    }
    return std::make_unique<HidapiConnection>(device, *lengths);
}
