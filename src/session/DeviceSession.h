// SPDX-FileCopyrightText: 2026 ZELMORA BootLoader developers
// SPDX-License-Identifier: Apache-2.0

#pragma once
// One attached bootloader: its exchange (one command and its reply at a time, the reply flags,
// the device values) and the operations on it, which take inputs and return results.
//
// A session lives on one thread and every call but requestCancel() and terminate() is made on
// that thread. The thread needs an event loop: a reply wait sleeps in it, and the device's
// input reports are handed to the session through it. Front ends drive it through a
// DeviceRunner: a window keeps its one on the main thread; a front end that drives several
// devices runs one per device, each on a QThread of its own, so that no lock is shared between
// their exchanges.
//
// Nothing here speaks to a user: operations return an OperationResult and tell a
// ProgressObserver how they go, and each front end (the window's StatusLogWriter, say) turns
// those into its own words. The controller that owns the device stays one per process.

#include "EventPump.h"
#include "Exchange.h"
#include "HidDevice.h"
#include "OperationResult.h"
#include "OperationTarget.h"
#include "ProgressObserver.h"
#include "Protocol.h"

#include <QObject>
#include <QTimer>

#include <array>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

class DeviceSession : public QObject, private OperationTarget
{
    Q_OBJECT
public:
    static constexpr std::chrono::milliseconds kReplyTimeout{5000};
    static constexpr int kInputBuffers = 128;

    // The device stays the controller's; the session only uses it until release().
    explicit DeviceSession(HidDevice& device,
                           std::chrono::milliseconds replyTimeout = kReplyTimeout,
                           QObject* parent = nullptr);
    ~DeviceSession() override;

    // Attachment.
    // Opens the device (if it is not open yet) and starts taking in its input reports on this
    // session's thread. Returns why it could not, if so.
    std::optional<SystemError> open();
    // Asks the device for its values and waits for them.
    Exchange requestInfo();
    // Both in one: Done with the values, Refused (NoAccess or InUse, with the system's error),
    // NoReply, WriteFailed (with it too), Released or Cancelled (terminating).
    OperationResult attach();
    // Lets the device go: its reports are no longer taken in, nothing more is sent, a wait in
    // progress ends as Released. Call it before the controller releases the device, which
    // closes it and may delete it. Emits released() the first time.
    void release();
    bool attached() const override { return device_ != nullptr; }
    HidDevice* device() const { return device_; }
    // The device as it was listed, also after release.
    const HidDeviceInfo& deviceInfo() const { return info_; }

    // Exchange.
    // Writes one report (padded or cut to the device's output length) and, unless `flag` is
    // None, clears that reply flag first and waits until it turns to 1, the device is
    // released, the program ends or the timeout passes. A failed write carries its reason.
    Exchange SendReport(const protocol::Report& report, ReplyFlag flag) override;
    // Takes in one input report. Runs on the session's thread for every report of its device,
    // whether an exchange awaits it or not: an info report updates the values at any time.
    void DeviceData(HidDevice& HidDev, std::uint8_t ReportID, std::span<const std::uint8_t> Data);
    bool flag(ReplyFlag flag) const;
    bool hasInfo() const override { return FlagInfo == 1; }
    protocol::InfoValues values() const override { return {ImageStart, ReadLength, VerifyEnd}; }
    // The whole receive buffer (a report of ours at least); empty before open and after release.
    std::span<const std::uint8_t> receiveBuffer() const { return RxBuffer; }
    ReportLengths reportLengths() const { return {InReportLen, OutReportLen}; }
    std::chrono::milliseconds replyTimeout() const { return replyTimeout_; }
    // Whether the last wait ended by its time limit, and the timer that keeps it.
    bool timedOut() const { return FlagTimeOut != 0; }
    const QTimer& timeoutTimer() const { return TimerTimeOut; }

    // Operations. Each refuses before anything is sent when its inputs or the device values
    // make it impossible, and keeps the device values it was checked against to its end.
    // Erase the program memory.
    OperationResult erase(ProgressObserver& progress);
    // Erase, write `image` (device addresses = image positions) from ImageStart on, read the
    // memory back and compare ImageStart .. min(VerifyEnd, image size) - 1.
    OperationResult program(std::span<const std::uint8_t> image, ProgressObserver& progress);
    // Read back and compare as program() does, without erasing or writing.
    OperationResult verify(std::span<const std::uint8_t> image, ProgressObserver& progress);
    // Positions 0 .. ReadLength - 1 into the result's data.
    OperationResult readOut(ProgressObserver& progress);

    // From any thread. The running operation stops after its current report; operations
    // started later end at once as Cancelled. It stays set.
    void requestCancel();
    bool cancelRequested() const { return cancel_.load(std::memory_order_relaxed); }
    // From any thread: the program is ending. Every wait ends at once and nothing more is
    // sent.
    void terminate();
    bool terminating() const { return terminating_.load(std::memory_order_relaxed); }

signals:
    // An info report has set the device values (perhaps to what they were).
    void infoChanged();
    void released();

private:
    // What a run sees of the session.
    std::uint64_t attachment() const override { return attachment_; }
    std::span<const std::uint8_t> readReply() const override;
    bool stopRequested() const override { return cancelRequested() || terminating(); }
    void pumpEvents() override { events_.pump(); }

    Exchange waitForReply(ReplyFlag flag);
    std::uint8_t& flagRef(ReplyFlag flag);
    template <class Session> static auto& flagOf(Session& session, ReplyFlag flag);

    HidDevice* device_;
    const HidDeviceInfo info_;
    const std::chrono::milliseconds replyTimeout_;
    std::atomic<bool> cancel_{false};
    std::atomic<bool> terminating_{false};
    std::uint64_t attachment_ = 0;
    bool opened_ = false;

    // The exchange's state, under the names the protocol's description gives it.
    std::uint16_t InReportLen = 0;
    std::uint16_t OutReportLen = 0;
    std::vector<std::uint8_t> RxBuffer;
    std::size_t rxLength_ = 0; // bytes of RxBuffer the last report really carried
    std::vector<std::uint8_t> TxBuffer;
    // The last read reply on its own: an info report may follow it before a run looks.
    std::array<std::uint8_t, protocol::kPayloadSize> readReply_{};
    std::size_t readReplyLength_ = 0;
    std::uint8_t FlagInfo = 0;
    std::uint8_t FlagErase = 0;
    std::uint8_t FlagWrite = 0;
    std::uint8_t FlagRead = 0;
    std::uint8_t FlagTimeOut = 0;
    std::uint32_t ImageStart = 0;
    std::uint32_t ReadLength = 0;
    std::uint32_t VerifyEnd = 0;
    QTimer TimerTimeOut{this};
    EventPump events_;
    // Deadlines of the waits in progress, innermost last: each keeps its own time limit.
    std::vector<std::chrono::steady_clock::time_point> waits_;
};
