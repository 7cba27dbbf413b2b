// SPDX-FileCopyrightText: 2026 ZELMORA BootLoader developers
// SPDX-License-Identifier: Apache-2.0

#pragma once
// The virtual bootloader: an HID backend whose devices live in memory. A bootloader device
// answers the protocol from its BootloaderCore after an optional latency, keeps a record of
// every report it accepted, and can be told to misbehave (faults). Plugging and unplugging
// raise change notices just as the real backend does. Like a hidraw node under the real
// backend, a device is held by one open connection at a time: while it is, opening it again
// (from another controller over the same backend: another program) fails as in use.

#include "BootloaderCore.h"
#include "HidBackend.h"
#include "ReadySignal.h"

#include <chrono>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <optional>

struct Fault
{
    enum class Kind {
        NoReply,         // the report is taken, no reply comes
        LateReply,       // the reply comes `value` ms later than usual
        WrongCode,       // the reply carries code `value` instead
        ShortPayload,    // only `value` payload bytes come back
        CorruptData,     // `value` bytes of read data come back inverted
        WriteFailure,    // the write fails with system error `value`
        Unplug,          // the report is taken, then the device is unplugged
        UnplugAndReplug, // unplugged, then plugged in again `value` ms later
    };
    Kind kind = Kind::NoReply;
    // Which reports trigger it: this command (any when empty), after `skip` such reports.
    std::optional<protocol::CommandCode> command;
    int skip = 0;
    int value = 0;
    bool repeat = false; // fires on every matching report from then on
};

struct VirtualDeviceConfig
{
    QString product = QStringLiteral("BOOTLOADER");
    QString manufacturer = QStringLiteral("ZELMORA");
    QString serial = QStringLiteral("KX312");
    // The USB port path; when empty, plug() gives each device a port of its own.
    QString port;
    ReportLengths lengths{65, 65};
    bool answersProtocol = true; // false for an ordinary HID device (a keyboard)
    protocol::InfoValues info{};
    std::size_t flashSize = 0x20000;
    std::chrono::microseconds latency{0};
    int openError = 0; // when set, opening fails with this system error
    // False: accepted reports are only counted, not kept (a benchmark's thousands of them
    // would weigh on the memory it measures).
    bool keepReceived = true;
};

class VirtualHidBackend;

class VirtualDevice
{
public:
    VirtualDevice(VirtualHidBackend& backend, VirtualDeviceConfig config);

    const VirtualDeviceConfig& config() const { return config_; }
    QString path() const;
    bool plugged() const;

    void addFault(const Fault& fault);
    void clearFaults();
    void setLatency(std::chrono::microseconds latency);
    void setInfo(const protocol::InfoValues& info);
    void setOpenError(int error);

    // Every output report the device accepted, padded or cut to 65 bytes.
    std::vector<protocol::Report> received() const;
    // How many there are, without copying them.
    std::size_t receivedCount() const;
    // Forgets them and gives their memory back.
    void clearReceived();
    std::vector<std::uint8_t> flash() const;
    void setFlash(std::span<const std::uint8_t> content);
    std::size_t outOfRangeWrites() const;
    int inputBufferCount() const;
    int openCount() const;

    // When it was last plugged in, and when it accepted its first report since then (from a
    // station, the info request): how long a host took to start on a new unit.
    std::chrono::steady_clock::time_point pluggedAt() const;
    std::optional<std::chrono::steady_clock::time_point> firstReportAt() const;

    // An input report the device sends on its own.
    void sendInput(std::span<const std::uint8_t> payload,
                   std::chrono::milliseconds delay = std::chrono::milliseconds(0));

private:
    friend class VirtualHidBackend;
    friend class VirtualConnection;
    using Clock = std::chrono::steady_clock;
    struct Pending
    {
        Clock::time_point ready;
        std::vector<std::uint8_t> report; // report ID byte, then the payload
    };

    int onWrite(std::span<const std::uint8_t> report);
    ReadResult onRead(std::span<std::uint8_t> buffer);
    void onOpen();
    void unlock(std::uint64_t appearance);
    // Sets the ready signal for the reply at the front of the queue; under the mutex.
    void signalNextReply();
    std::optional<Fault> takeFault(std::uint8_t command);
    void queueReply(BootloaderCore::Payload payload, Clock::duration delay);

    VirtualHidBackend& backend_;
    const VirtualDeviceConfig config_;
    mutable std::mutex mutex_;
    ReadySignal ready_;
    BootloaderCore core_;
    std::chrono::microseconds latency_;
    int openError_;
    QString path_;
    std::uint64_t appearance_ = 0;
    std::optional<std::uint64_t> lockedPlug_; // the plug an open connection holds
    bool plugged_ = false;
    Clock::time_point pluggedAt_{};
    std::optional<Clock::time_point> firstReportAt_;
    std::deque<Pending> replies_;
    std::vector<Fault> faults_;
    std::vector<protocol::Report> received_;
    std::size_t receivedCount_ = 0;
    int inputBuffers_ = 0;
    int opens_ = 0;
};

class VirtualHidBackend : public HidBackend
{
    Q_OBJECT
public:
    using HidBackend::HidBackend;

    std::shared_ptr<VirtualDevice> plug(VirtualDeviceConfig config = {});
    void unplug(const std::shared_ptr<VirtualDevice>& device);
    void unplug(VirtualDevice& device);
    // Plugs a device in again under a new path, as the system does after a replug.
    void replug(VirtualDevice& device);
    // Unplugs it and plugs it in again under the path it had, before anyone looks at the list
    // (hidraw hands the lowest free number out again): only its appearance differs.
    void replugOnSameNode(VirtualDevice& device);

    std::vector<HidDeviceInfo> enumerate() override;
    OpenResult open(const QString& path) override;

private:
    void announce();
    void plugIn(VirtualDevice& device, const QString& path);

    std::vector<std::shared_ptr<VirtualDevice>> devices_;
    int nextPath_ = 0;
    int nextPort_ = 0;
    std::uint64_t nextAppearance_ = 0;
};
