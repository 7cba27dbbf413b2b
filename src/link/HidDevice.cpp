#include "HidDevice.h"

#include <QMetaObject>

namespace {
// How long one blocking read may last before the read thread looks at its stop request.
constexpr std::chrono::milliseconds kReadSlice{100};
constexpr std::size_t kMaxReportSize = 4096;
} // namespace

HidDevice::HidDevice(HidBackend& backend, HidDeviceInfo info, QObject* parent)
    : QObject(parent), backend_(backend), info_(std::move(info))
{
}

HidDevice::~HidDevice()
{
    close();
}

std::optional<OpenFailure> HidDevice::open()
{
    if (connection_)
        return std::nullopt;
    OpenResult result = backend_.open(info_.path);
    if (auto* failure = std::get_if<OpenFailure>(&result))
        return *failure;
    connection_ = std::move(std::get<std::unique_ptr<HidConnection>>(result));
    return std::nullopt;
}

ReportLengths HidDevice::caps() const
{
    return connection_ ? connection_->reportLengths() : ReportLengths{};
}

bool HidDevice::setNumInputBuffers(int count)
{
    return connection_ && connection_->setInputBufferCount(count);
}

int HidDevice::write(std::span<const std::uint8_t> report)
{
    if (!connection_)
        return ENODEV;
    return connection_->write(report);
}

void HidDevice::setDataHandler(DataHandler handler)
{
    stopReading();
    handler_ = std::move(handler);
    if (handler_ && connection_)
        reader_ = std::jthread([this](std::stop_token stop) { readLoop(stop); });
}

void HidDevice::close()
{
    stopReading();
    handler_ = nullptr;
    connection_.reset();
}

void HidDevice::stopReading()
{
    if (!reader_.joinable())
        return;
    {
        std::lock_guard lock(mutex_);
        reader_.request_stop();
    }
    handed_.notify_all();
    if (connection_)
        connection_->interruptRead();
    reader_.join();
    // A report the main thread had not taken yet belongs to a device being let go.
    hasPending_ = false;
    pending_.clear();
}

void HidDevice::readLoop(std::stop_token stop)
{
    const std::size_t length = std::max<std::size_t>(caps().input, 1);
    std::vector<std::uint8_t> buffer(std::min(length, kMaxReportSize));
    while (!stop.stop_requested()) {
        const ReadResult r = connection_->read(buffer, kReadSlice);
        if (r.status == ReadResult::Status::Gone)
            return;
        if (r.status != ReadResult::Status::Report || r.size == 0)
            continue;
        {
            std::lock_guard lock(mutex_);
            if (stop.stop_requested())
                return;
            pending_.assign(buffer.begin(), buffer.begin() + std::min(r.size, buffer.size()));
            hasPending_ = true;
        }
        // Posted with the lock released: the main thread may take the report at once instead
        // of waking only to wait for this thread's lock.
        QMetaObject::invokeMethod(this, &HidDevice::deliverPending, Qt::QueuedConnection);
        std::unique_lock lock(mutex_);
        handed_.wait(lock, [&] { return !hasPending_ || stop.stop_requested(); });
    }
}

void HidDevice::deliverPending()
{
    std::vector<std::uint8_t> report;
    {
        std::lock_guard lock(mutex_);
        if (!hasPending_)
            return;
        report.swap(pending_);
    }
    if (handler_ && !report.empty())
        handler_(*this, report[0], std::span(report).subspan(1));
    {
        std::lock_guard lock(mutex_);
        hasPending_ = false;
    }
    handed_.notify_all();
}
