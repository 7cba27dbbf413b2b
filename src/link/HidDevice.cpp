#include "HidDevice.h"

#include <QMetaObject>

#include <cerrno>
#include <condition_variable>
#include <vector>

namespace {
// How long one blocking read may last before the read thread looks at its stop request.
constexpr std::chrono::milliseconds kReadSlice{100};
constexpr std::size_t kMaxReportSize = 4096;
} // namespace

// Hand-off from the read thread to the handler's thread: one report at a time, the read
// thread waits until the handler has run (or until it is told to stop). Shared with the
// events in flight, so that an event still queued for a receiver after the device has been
// closed (or deleted) finds the installation stopped instead of a dangling device.
struct HidDevice::Delivery
{
    // Spelled out: clang 14 (the fuzz build) has no parenthesized aggregate initialisation.
    Delivery(HidDevice& d, DataHandler h, QObject* r) : device(d), handler(std::move(h)), receiver(r) {}

    HidDevice& device;
    DataHandler handler;
    QObject* receiver;

    // A plain condition variable: its notify takes no lock of its own, so the woken thread
    // runs on at once.
    std::mutex mutex;
    std::condition_variable handed;
    std::vector<std::uint8_t> pending;
    bool hasPending = false;
    bool stopped = false;
    // The thread running the handler right now, if any.
    std::thread::id deliveringOn;
};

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
    {
        std::lock_guard lock(mutex_);
        if (connection_)
            return std::nullopt;
    }
    OpenResult result = backend_.open(info_.path);
    if (auto* failure = std::get_if<OpenFailure>(&result))
        return *failure;
    std::shared_ptr<HidConnection> connection =
        std::move(std::get<std::unique_ptr<HidConnection>>(result));
    std::lock_guard lock(mutex_);
    // Opened twice at once: the first one stays, the second handle closes on return.
    if (!connection_)
        connection_ = std::move(connection);
    return std::nullopt;
}

bool HidDevice::isOpen() const
{
    std::lock_guard lock(mutex_);
    return connection_ != nullptr;
}

ReportLengths HidDevice::caps() const
{
    std::lock_guard lock(mutex_);
    return connection_ ? connection_->reportLengths() : ReportLengths{};
}

bool HidDevice::setNumInputBuffers(int count)
{
    std::shared_ptr<HidConnection> connection;
    {
        std::lock_guard lock(mutex_);
        connection = connection_;
    }
    return connection && connection->setInputBufferCount(count);
}

int HidDevice::write(std::span<const std::uint8_t> report)
{
    // The write goes through a reference of its own: a close meanwhile drops the device's
    // reference, and the handle closes when the write is over.
    std::shared_ptr<HidConnection> connection;
    {
        std::lock_guard lock(mutex_);
        connection = connection_;
    }
    if (!connection)
        return ENODEV;
    return connection->write(report);
}

std::pair<HidDevice::Reading, std::shared_ptr<HidConnection>> HidDevice::takeReading(bool closing)
{
    std::lock_guard lock(mutex_);
    Reading reading{std::move(delivery_), std::move(reader_)};
    return {std::move(reading), closing ? std::move(connection_) : connection_};
}

void HidDevice::setDataHandler(DataHandler handler, QObject* receiver)
{
    auto [old, taken] = takeReading(false);
    // A variable of its own: clang 14 cannot capture a structured binding in a lambda.
    const std::shared_ptr<HidConnection> connection = std::move(taken);
    stopReading(std::move(old), connection);
    if (!handler || !connection)
        return;
    auto delivery = std::make_shared<Delivery>(*this, std::move(handler), receiver ? receiver : this);
    std::lock_guard lock(mutex_);
    // Closed meanwhile: nothing to read from any more.
    if (connection_ != connection || delivery_)
        return;
    delivery_ = delivery;
    reader_ = std::jthread([delivery, connection] { readLoop(delivery, connection); });
}

void HidDevice::close()
{
    auto [old, connection] = takeReading(true);
    stopReading(std::move(old), connection);
}

void HidDevice::stopReading(Reading reading, const std::shared_ptr<HidConnection>& connection)
{
    const std::shared_ptr<Delivery>& delivery = reading.delivery;
    if (!delivery)
        return;
    {
        std::lock_guard lock(delivery->mutex);
        delivery->stopped = true;
    }
    delivery->handed.notify_all();
    if (connection)
        connection->interruptRead();
    if (reading.reader.joinable())
        reading.reader.join();
    // A handler running on another thread finishes before the device may go away. One running
    // on this thread is the caller itself.
    std::unique_lock lock(delivery->mutex);
    delivery->handed.wait(lock, [&] {
        return delivery->deliveringOn == std::thread::id() ||
               delivery->deliveringOn == std::this_thread::get_id();
    });
    // A report the handler had not taken yet belongs to a device being let go.
    delivery->hasPending = false;
    delivery->pending.clear();
}

void HidDevice::readLoop(const std::shared_ptr<Delivery>& delivery,
                         const std::shared_ptr<HidConnection>& connection)
{
    const std::size_t length = std::max<std::size_t>(connection->reportLengths().input, 1);
    std::vector<std::uint8_t> buffer(std::min(length, kMaxReportSize));
    Delivery& d = *delivery;
    for (;;) {
        {
            std::lock_guard lock(d.mutex);
            if (d.stopped)
                return;
        }
        const ReadResult r = connection->read(buffer, kReadSlice);
        if (r.status == ReadResult::Status::Gone)
            return;
        if (r.status != ReadResult::Status::Report || r.size == 0)
            continue;
        {
            std::lock_guard lock(d.mutex);
            if (d.stopped)
                return;
            d.pending.assign(buffer.begin(), buffer.begin() + std::min(r.size, buffer.size()));
            d.hasPending = true;
        }
        // Posted with the lock released: the receiving thread may take the report at once
        // instead of waking only to wait for this thread's lock.
        QMetaObject::invokeMethod(
            d.receiver, [delivery] { deliver(*delivery); }, Qt::QueuedConnection);
        std::unique_lock lock(d.mutex);
        d.handed.wait(lock, [&] { return !d.hasPending || d.stopped; });
    }
}

void HidDevice::deliver(Delivery& d)
{
    std::vector<std::uint8_t> report;
    {
        std::lock_guard lock(d.mutex);
        if (!d.hasPending || d.stopped)
            return;
        report.swap(d.pending);
        d.deliveringOn = std::this_thread::get_id();
    }
    if (!report.empty())
        d.handler(d.device, report[0], std::span(report).subspan(1));
    {
        std::lock_guard lock(d.mutex);
        d.hasPending = false;
        d.deliveringOn = std::thread::id();
    }
    d.handed.notify_all();
}
