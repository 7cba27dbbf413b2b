// SPDX-FileCopyrightText: 2026 ZELMORA BootLoader developers
// SPDX-License-Identifier: Apache-2.0

#include "HidDevice.h"

#include "ReadyNotifier.h"

#include <QMetaObject>
#include <QThread>

#include <cerrno>
#include <condition_variable>
#include <thread>
#include <vector>

namespace {
constexpr std::size_t kMaxReportSize = 4096;
const DeviceListing kUnlisted;
} // namespace

// One handler installation. Shared with the receiver's notifier and with a start still queued
// for the receiver, so that what runs there after the device has let go (or is gone) finds
// the installation stopped instead of a dangling device. It holds the connection: the
// ready handle stays open while a notifier may still watch it.
struct HidDevice::Delivery
{
    // Spelled out: clang 14 (the fuzz build) has no parenthesized aggregate initialisation.
    Delivery(HidDevice& d, DataHandler h, QObject* r, std::shared_ptr<HidConnection> c)
        : device(d), handler(std::move(h)), receiver(r), connection(std::move(c))
    {
    }

    HidDevice& device;
    DataHandler handler;
    QObject* receiver;
    const std::shared_ptr<HidConnection> connection;
    std::vector<std::uint8_t> buffer; // the receiver's thread only

    std::mutex mutex;
    std::condition_variable idle;
    bool stopped = false;
    // Lives on the receiver's thread, as the receiver's child.
    ReadyNotifier* notifier = nullptr;
    // The thread running the handler right now, if any.
    std::thread::id deliveringOn;
    // The notifier was switched off while the handler ran (see deliver).
    bool heldBack = false;
};

HidDevice::HidDevice(HidBackend& backend, HidDeviceInfo info, const DeviceListing* listing,
                     QObject* parent)
    : QObject(parent), backend_(backend), info_(std::move(info)),
      listing_(listing ? listing : &kUnlisted)
{
}

HidDevice::~HidDevice()
{
    close();
}

std::optional<SystemError> HidDevice::open()
{
    {
        std::lock_guard lock(mutex_);
        if (connection_)
            return std::nullopt;
    }
    OpenResult result = backend_.open(info_.path);
    if (auto* failure = std::get_if<SystemError>(&result))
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

std::optional<SystemError> HidDevice::write(std::span<const std::uint8_t> report)
{
    // The write goes through a reference of its own: a close meanwhile drops the device's
    // reference, and the handle closes when the write is over.
    std::shared_ptr<HidConnection> connection;
    {
        std::lock_guard lock(mutex_);
        connection = connection_;
    }
    if (!connection)
        return SystemError{ENODEV, SystemError::Action::Write};
    return connection->write(report);
}

std::pair<std::shared_ptr<HidDevice::Delivery>, std::shared_ptr<HidConnection>>
HidDevice::takeDelivery(bool closing)
{
    std::lock_guard lock(mutex_);
    return {std::move(delivery_), closing ? std::move(connection_) : connection_};
}

void HidDevice::setDataHandler(DataHandler handler, QObject* receiver)
{
    auto [old, connection] = takeDelivery(false);
    stopDelivery(old);
    if (!handler || !connection)
        return;
    receiver = receiver ? receiver : this;
    auto delivery =
        std::make_shared<Delivery>(*this, std::move(handler), receiver, std::move(connection));
    {
        std::lock_guard lock(mutex_);
        // Closed meanwhile: nothing to read from any more.
        if (connection_ != delivery->connection || delivery_)
            return;
        delivery_ = delivery;
    }
    // The notifier must be made on the thread whose event loop it joins. Until it is, reports
    // wait in the device's own queue.
    if (QThread::currentThread() == receiver->thread())
        startWatching(delivery);
    else
        QMetaObject::invokeMethod(
            receiver, [delivery] { startWatching(delivery); }, Qt::QueuedConnection);
}

void HidDevice::close()
{
    auto [old, connection] = takeDelivery(true);
    stopDelivery(old);
}

void HidDevice::startWatching(const std::shared_ptr<Delivery>& delivery)
{
    Delivery& d = *delivery;
    const std::size_t length = std::max<std::size_t>(d.connection->reportLengths().input, 1);
    d.buffer.assign(std::min(length, kMaxReportSize), 0);
    std::lock_guard lock(d.mutex);
    if (d.stopped)
        return;
    d.notifier = new ReadyNotifier(d.connection->readyHandle(), d.receiver);
    QObject::connect(d.notifier, &ReadyNotifier::activated, d.notifier,
                     [delivery] { deliver(delivery); });
}

void HidDevice::deliver(const std::shared_ptr<Delivery>& delivery)
{
    Delivery& d = *delivery;
    ReadyNotifier* notifier = nullptr;
    {
        std::lock_guard lock(d.mutex);
        if (!d.notifier)
            return;
        notifier = d.notifier;
        if (d.stopped) {
            // Let go from another thread; it is deleted once this thread's loop gets to it.
            notifier->setEnabled(false);
            return;
        }
        if (d.deliveringOn == std::this_thread::get_id()) {
            // The handler runs an event loop of its own: the next report waits until this one
            // has been handled, and the notifier stays quiet meanwhile instead of firing on.
            // Switched off only here: every switch costs the event loop a round of its own.
            notifier->setEnabled(false);
            d.heldBack = true;
            return;
        }
        d.deliveringOn = std::this_thread::get_id();
    }
    const ReadResult r = d.connection->read(d.buffer);
    if (!r.gone() && r.size > 0) {
        const std::span<const std::uint8_t> report = std::span(d.buffer).first(r.size);
        d.handler(d.device, report[0], report.subspan(1));
    }
    bool stopped;
    bool heldBack;
    {
        std::lock_guard lock(d.mutex);
        d.deliveringOn = std::thread::id();
        stopped = d.stopped;
        heldBack = std::exchange(d.heldBack, false);
    }
    d.idle.notify_all();
    // A device that has gone stays readable for good; the controller's notice of it ends the
    // installation.
    if (!stopped && r.gone())
        notifier->setEnabled(false);
    else if (!stopped && heldBack)
        notifier->setEnabled(true);
}

void HidDevice::stopDelivery(const std::shared_ptr<Delivery>& delivery)
{
    if (!delivery)
        return;
    ReadyNotifier* notifier;
    bool handlerIsCaller;
    {
        std::unique_lock lock(delivery->mutex);
        delivery->stopped = true;
        // A handler running on another thread finishes before the device may go away. One
        // running on this thread is the caller itself.
        delivery->idle.wait(lock, [&] {
            return delivery->deliveringOn == std::thread::id() ||
                   delivery->deliveringOn == std::this_thread::get_id();
        });
        handlerIsCaller = delivery->deliveringOn == std::this_thread::get_id();
        notifier = delivery->notifier;
    }
    if (!notifier)
        return;
    // On its own thread and not inside its own signal, it can go at once; otherwise its thread
    // deletes it, and until then it only switches itself off. The ready handle stays open until
    // then, held by the notifier's handler.
    if (notifier->thread() == QThread::currentThread() && !handlerIsCaller) {
        {
            std::lock_guard lock(delivery->mutex);
            delivery->notifier = nullptr;
        }
        delete notifier;
    } else {
        notifier->deleteLater();
    }
}
