// SPDX-FileCopyrightText: 2026 ZELMORA BootLoader developers
// SPDX-License-Identifier: Apache-2.0

#include "VirtualHidBackend.h"

#include <QMetaObject>
#include <QTimer>

#include <algorithm>
#include <cerrno>

using namespace protocol;

// One open handle on a virtual device.
class VirtualConnection : public HidConnection
{
public:
    // Opening goes through onOpen(), which counts the open and drops replies queued before it, so
    // a new connection never reads an answer meant for an earlier one. It takes the device's
    // mutex, so the caller must not hold it here.
    VirtualConnection(std::shared_ptr<VirtualDevice> device, std::uint64_t appearance)
        : device_(std::move(device)), appearance_(appearance)
    {
        device_->onOpen();
    }
    // Frees the claim that VirtualHidBackend::open() made, but only if it still belongs to this
    // plug.
    ~VirtualConnection() override { device_->unlock(appearance_); }
    ReportLengths reportLengths() const override { return device_->config().lengths; }
    bool setInputBufferCount(int count) override
    {
        std::lock_guard lock(device_->mutex_);
        device_->inputBuffers_ = count;
        return true;
    }
    std::optional<SystemError> write(std::span<const std::uint8_t> report) override
    {
        // onWrite() returns 0 for an accepted report and an errno value otherwise.
        if (const int code = device_->onWrite(report))
            return SystemError{code, SystemError::Action::Write};
        return std::nullopt;
    }
    // Replies come from memory, when they are due.
    ReadResult read(std::span<std::uint8_t> buffer) override { return device_->onRead(buffer); }
    ReadyHandle readyHandle() const override { return {device_->ready_.native()}; }

private:
    // Shared ownership keeps the device, and with it the handle readyHandle() gives out, alive as
    // long as the connection.
    std::shared_ptr<VirtualDevice> device_;
    std::uint64_t appearance_; // the plug it was opened on: its lock does not outlive that plug
};

// The config stays const; latency and open error are copied out because their setters may change
// them later. core_ is built from config_, so config_ must stay declared before it.
VirtualDevice::VirtualDevice(VirtualHidBackend& backend, VirtualDeviceConfig config)
    : backend_(backend), config_(std::move(config)), core_(config_.info, config_.flashSize),
      latency_(config_.latency), openError_(config_.openError)
{
}

QString VirtualDevice::path() const
{
    std::lock_guard lock(mutex_);
    return path_;
}

bool VirtualDevice::plugged() const
{
    std::lock_guard lock(mutex_);
    return plugged_;
}

void VirtualDevice::addFault(const Fault& fault)
{
    std::lock_guard lock(mutex_);
    faults_.push_back(fault);
}

void VirtualDevice::clearFaults()
{
    std::lock_guard lock(mutex_);
    faults_.clear();
}

void VirtualDevice::setLatency(std::chrono::microseconds latency)
{
    std::lock_guard lock(mutex_);
    latency_ = latency;
}

void VirtualDevice::setInfo(const InfoValues& info)
{
    std::lock_guard lock(mutex_);
    core_.setInfo(info);
}

void VirtualDevice::setOpenError(int error)
{
    std::lock_guard lock(mutex_);
    openError_ = error;
}

std::vector<Report> VirtualDevice::received() const
{
    std::lock_guard lock(mutex_);
    return received_;
}

std::size_t VirtualDevice::receivedCount() const
{
    std::lock_guard lock(mutex_);
    return receivedCount_;
}

void VirtualDevice::clearReceived()
{
    std::lock_guard lock(mutex_);
    received_ = {};
    receivedCount_ = 0;
}

std::vector<std::uint8_t> VirtualDevice::flash() const
{
    std::lock_guard lock(mutex_);
    return core_.flash();
}

void VirtualDevice::setFlash(std::span<const std::uint8_t> content)
{
    std::lock_guard lock(mutex_);
    auto& flash = core_.flash();
    // Shorter content replaces only the start of the flash and leaves the rest as it was; longer
    // content is cut at the flash's end.
    std::copy_n(content.begin(), std::min(content.size(), flash.size()), flash.begin());
}

std::size_t VirtualDevice::outOfRangeWrites() const
{
    std::lock_guard lock(mutex_);
    return core_.outOfRangeWrites();
}

int VirtualDevice::inputBufferCount() const
{
    std::lock_guard lock(mutex_);
    return inputBuffers_;
}

int VirtualDevice::openCount() const
{
    std::lock_guard lock(mutex_);
    return opens_;
}

std::chrono::steady_clock::time_point VirtualDevice::pluggedAt() const
{
    std::lock_guard lock(mutex_);
    return pluggedAt_;
}

std::optional<std::chrono::steady_clock::time_point> VirtualDevice::firstReportAt() const
{
    std::lock_guard lock(mutex_);
    return firstReportAt_;
}

void VirtualDevice::onOpen()
{
    std::lock_guard lock(mutex_);
    ++opens_;
    replies_.clear();
    signalNextReply();
}

// A connection may outlive its plug. Say it was opened on appearance 3 and the device came back as
// 4 and was opened again: closing the old connection passes 3, which doesn't match the held 4, so
// the new claim stays.
void VirtualDevice::unlock(std::uint64_t appearance)
{
    std::lock_guard lock(mutex_);
    if (lockedPlug_ == appearance)
        lockedPlug_.reset();
}

// Must be called after each change to plugged_ or to the front of replies_, or a host waiting on
// the handle would sleep through a due reply or wake for nothing.
void VirtualDevice::signalNextReply()
{
    // A device that has gone is news to read at once, like a hidraw node's hang-up.
    ready_.follow(!plugged_,
                  replies_.empty() ? std::nullopt : std::optional(replies_.front().ready));
}

// Takes the first fault in the list that matches and has no skips left. Called under the mutex,
// once per written report.
std::optional<Fault> VirtualDevice::takeFault(std::uint8_t command)
{
    for (auto it = faults_.begin(); it != faults_.end(); ++it) {
        if (it->command && static_cast<std::uint8_t>(*it->command) != command)
            continue;
        // With skip 2, the first two matching reports lower it to 1 and 0, and the third fires.
        // While a fault still counts down, the same report goes on to the faults after it.
        if (it->skip > 0) {
            --it->skip;
            continue;
        }
        // Copied first, since erasing invalidates the iterator. A repeating fault stays with skip
        // 0, so it also hides later faults for the same command.
        Fault fault = *it;
        if (!it->repeat)
            faults_.erase(it);
        return fault;
    }
    return std::nullopt;
}

// The caller holds the mutex. Replies leave in the order they were queued: one with a shorter
// delay still waits behind the front one.
void VirtualDevice::queueReply(BootloaderCore::Payload payload, Clock::duration delay)
{
    std::vector<std::uint8_t> report;
    report.reserve(payload.size() + 1);
    report.push_back(0); // no report IDs: the host sees ID 0
    report.insert(report.end(), payload.begin(), payload.end());
    replies_.push_back({Clock::now() + delay, std::move(report)});
    // The signal follows the front reply only, and that changed only if the queue was empty
    // before.
    if (replies_.size() == 1)
        signalNextReply();
}

void VirtualDevice::sendInput(std::span<const std::uint8_t> payload,
                              std::chrono::milliseconds delay)
{
    std::lock_guard lock(mutex_);
    queueReply({payload.begin(), payload.end()}, delay);
}

int VirtualDevice::onWrite(std::span<const std::uint8_t> report)
{
    // Unplugging takes the device's mutex itself, so the switch below only notes the wish and it
    // is carried out once the lock is released.
    enum class After { Nothing, Unplug, Replug } after = After::Nothing;
    int replugDelay = 0;
    {
        std::lock_guard lock(mutex_);
        if (!plugged_)
            return ENODEV;
        // A report too short to hold a command byte is matched against faults as command 0.
        const std::uint8_t command = report.size() > out::Command ? report[out::Command] : 0;
        const std::optional<Fault> fault = takeFault(command);
        // Returns before anything is recorded: a failed write is not counted, and the core never
        // sees it.
        if (fault && fault->kind == Fault::Kind::WriteFailure)
            return fault->value;

        if (!firstReportAt_)
            firstReportAt_ = Clock::now();
        Report copy{};
        std::copy_n(report.begin(), std::min(report.size(), copy.size()), copy.begin());
        ++receivedCount_;
        if (config_.keepReceived)
            received_.push_back(copy);
        if (!config_.answersProtocol)
            return 0;

        // The core runs before the fault is applied, so with NoReply or an unplug fault an erase
        // or write has still changed the flash; only the answer is lost.
        std::optional<BootloaderCore::Payload> reply = core_.handle(copy);
        Clock::duration delay = latency_;
        if (fault) {
            switch (fault->kind) {
            case Fault::Kind::NoReply:
                reply.reset();
                break;
            case Fault::Kind::LateReply:
                // Added to the normal latency: 2 ms latency and a value of 50 make the reply due
                // after 52 ms.
                delay += std::chrono::milliseconds(fault->value);
                break;
            case Fault::Kind::WrongCode:
                if (reply)
                    (*reply)[in::Code] = static_cast<std::uint8_t>(fault->value);
                break;
            case Fault::Kind::ShortPayload:
                if (reply)
                    reply->resize(std::min<std::size_t>(reply->size(), fault->value));
                break;
            case Fault::Kind::CorruptData:
                if (reply) {
                    // Limited to the bytes the host asked for and to the room after the reply's
                    // header: with a value of 8 and a count of 4, four bytes are inverted.
                    // Inverting changes each of them for certain, whatever the flash held.
                    const std::size_t n = std::min<std::size_t>(
                        {std::size_t(fault->value), std::size_t(copy[out::Count]),
                         reply->size() - in::ReadData});
                    for (std::size_t i = 0; i < n; ++i)
                        (*reply)[in::ReadData + i] ^= 0xFF;
                }
                break;
            case Fault::Kind::Unplug:
                reply.reset();
                after = After::Unplug;
                break;
            case Fault::Kind::UnplugAndReplug:
                reply.reset();
                after = After::Replug;
                replugDelay = fault->value;
                break;
            case Fault::Kind::WriteFailure:
                break;
            }
        }
        if (reply)
            queueReply(std::move(*reply), delay);
    }
    if (after != After::Nothing) {
        // The write still returns 0, so the host learns of the loss from its next read or write,
        // or from the change notice.
        backend_.unplug(*this);
        if (after == After::Replug) {
            // The backend is the timer's context, so the replug runs in the backend's thread and
            // is dropped if the backend is destroyed first.
            QTimer::singleShot(std::chrono::milliseconds(replugDelay), &backend_,
                               [backend = &backend_, this] { backend->replug(*this); });
        }
    }
    return 0;
}

ReadResult VirtualDevice::onRead(std::span<std::uint8_t> buffer)
{
    std::lock_guard lock(mutex_);
    if (!plugged_)
        return {0, SystemError{ENODEV, SystemError::Action::Read}};
    // An empty result without an error means that nothing is due yet.
    if (replies_.empty() || replies_.front().ready > Clock::now())
        return {};
    const std::vector<std::uint8_t> report = std::move(replies_.front().report);
    replies_.pop_front();
    // Rearms for the next reply, or disarms when none is left; otherwise the handle would stay
    // ready for the one just taken.
    signalNextReply();
    // A report longer than the buffer is cut, and the rest of it is gone.
    const std::size_t n = std::min(report.size(), buffer.size());
    std::copy_n(report.begin(), n, buffer.begin());
    return {n, std::nullopt};
}

std::shared_ptr<VirtualDevice> VirtualHidBackend::plug(VirtualDeviceConfig config)
{
    // Like sockets of a hub: the port stays the device's when it is plugged in again.
    if (config.port.isEmpty())
        config.port = QStringLiteral("1-1.%1").arg(++nextPort_);
    auto device = std::make_shared<VirtualDevice>(*this, std::move(config));
    // The list keeps the device when it is unplugged; enumerate() and open() pass over it until it
    // is back.
    devices_.push_back(device);
    replug(*device);
    return device;
}

void VirtualHidBackend::replug(VirtualDevice& device)
{
    plugIn(device, QStringLiteral("virtual:%1").arg(nextPath_++));
}

void VirtualHidBackend::replugOnSameNode(VirtualDevice& device)
{
    QString path;
    {
        std::lock_guard lock(device.mutex_);
        path = device.path_;
    }
    // plugIn() does nothing for a device still plugged in, so it has to be unplugged first. Both
    // notices are queued, so a listener in this thread's event loop sees only the final state.
    unplug(device);
    plugIn(device, path);
}

void VirtualHidBackend::plugIn(VirtualDevice& device, const QString& path)
{
    {
        std::lock_guard lock(device.mutex_);
        // Plugging in a plugged device changes nothing and raises no notice.
        if (device.plugged_)
            return;
        device.plugged_ = true;
        device.path_ = path;
        // A fresh number for each plug lets a host tell a replug on the same path apart, and makes
        // a claim from the earlier plug void.
        device.appearance_ = nextAppearance_++;
        device.pluggedAt_ = VirtualDevice::Clock::now();
        device.firstReportAt_.reset();
        // Ends the readiness that unplug() set to report the device gone.
        device.signalNextReply();
    }
    announce();
}

void VirtualHidBackend::unplug(const std::shared_ptr<VirtualDevice>& device)
{
    unplug(*device);
}

void VirtualHidBackend::unplug(VirtualDevice& device)
{
    {
        std::lock_guard lock(device.mutex_);
        if (!device.plugged_)
            return;
        device.plugged_ = false;
        // Replies not yet read are lost with the plug and don't turn up after a replug.
        device.replies_.clear();
        device.signalNextReply();
    }
    announce();
}

void VirtualHidBackend::announce()
{
    // Like the system's notices, this arrives later through the event loop.
    QMetaObject::invokeMethod(this, &HidBackend::devicesChanged, Qt::QueuedConnection);
}

std::vector<HidDeviceInfo> VirtualHidBackend::enumerate()
{
    std::vector<HidDeviceInfo> list;
    for (const auto& device : devices_) {
        std::lock_guard lock(device->mutex_);
        if (device->plugged_) {
            list.push_back({device->path_, device->config_.product, device->config_.manufacturer,
                            device->config_.serial, device->config_.port,
                            device->appearance_});
        }
    }
    return list;
}

OpenResult VirtualHidBackend::open(const QString& path)
{
    for (const auto& device : devices_) {
        std::unique_lock lock(device->mutex_);
        if (!device->plugged_ || device->path_ != path)
            continue;
        if (device->openError_ != 0)
            return SystemError{device->openError_, SystemError::Action::Open};
        // Held by an open connection, whichever controller or window opened it: the lock the
        // real backend takes on a hidraw node.
        if (device->lockedPlug_ == device->appearance_)
            return SystemError{EWOULDBLOCK, SystemError::Action::Claim};
        device->lockedPlug_ = device->appearance_;
        // The connection's constructor locks the same non-recursive mutex through onOpen(), so
        // holding it here would deadlock. The claim is already set, so a second open() fails
        // meanwhile.
        lock.unlock();
        return std::make_unique<VirtualConnection>(device, device->appearance_);
    }
    return SystemError{ENOENT, SystemError::Action::Open};
}
