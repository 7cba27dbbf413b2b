// SPDX-FileCopyrightText: 2026 ZELMORA BootLoader developers
// SPDX-License-Identifier: Apache-2.0

#pragma once
// The window's side of the attached bootloader: the window's rule for which device to adopt
// (the first bootloader listed; any change of the device list lets it go), the device line and
// the refusal lines of the status log, over the one device runner, which keeps its session on
// the main thread. Also the window's guards, in one place (see below).

#include "DeviceRunner.h"
#include "DeviceSelector.h"
#include "HidCtl.h"
#include "RefusedDevices.h"
#include "StatusLog.h"

#include <QObject>

#include <chrono>
#include <cstdint>
#include <map>
#include <memory>

class BootLoaderLink : public QObject
{
    Q_OBJECT
public:
    static constexpr std::chrono::milliseconds kReplyTimeout = DeviceSession::kReplyTimeout;
    // How often a bootloader held by another program is tried again: letting go of it raises
    // no device notice.
    static constexpr std::chrono::milliseconds kInUseRetry{1000};

    BootLoaderLink(HidCtl& controller, StatusLog& log, DeviceSelector selector = {},
                   std::chrono::milliseconds replyTimeout = kReplyTimeout,
                   QObject* parent = nullptr);
    ~BootLoaderLink() override;

    // One command through the attached session; a failed write gets its line in the log.
    Exchange SendReport(const protocol::Report& report, ReplyFlag flag);

    // Attachment.
    void HidCtlDeviceChange();
    enum class Adoption { NotBootloader, NoAccess, InUse, Adopted };
    Adoption AttachDevice(HidDevice& device);
    // Releases the attached device, if any.
    void ReleaseDevice();

    void ResetStatus();

    // The window's wait processes the window's events, so whatever the user or the system
    // does arrives in the middle of an operation or of an adoption's info exchange. What must
    // not happen then is guarded here, once:
    // - A second operation started from inside the first (a click, Enter or an accelerator
    //   delivered during its wait) would send on the session the first one waits on: an
    //   operation starts only when none runs and the window is not closing.
    bool beginOperation();
    void endOperation();
    bool operationRunning() const { return operationRunning_; }
    // - The close: every wait ends at once, the device is let go, and nothing is adopted or
    //   started after it. An operation under way unwinds at its next step; the image it reads
    //   and the session it stands on are its own (see DeviceRunner::run).
    void close();
    bool terminating() const { return closing_; }
    // - A device notice inside the handling of another (an adoption's info wait) is handled
    //   once that one is over, and the scan under way stops there: a bootloader unplugged
    //   during its info exchange would otherwise stay attached, gone, until some unrelated
    //   device came or went. HidCtlDeviceChange keeps this guard.

    bool attached() const { return runner_.attached(); }
    // The session of the device adopted last; it stays (released) after its device has gone,
    // so that its values can still be read, until the next one is adopted.
    DeviceSession* session() const { return runner_.session(); }
    DeviceRunner& runner() { return runner_; }
    std::chrono::milliseconds replyTimeout() const { return runner_.replyTimeout(); }
    // The status log's first line for the device adopted last.
    const QString& deviceLine() const { return deviceLine_; }

    // The device values under the names the window's behaviour is known by.
    std::span<const std::uint8_t> RxBuffer() const;
    std::uint8_t FlagInfo() const { return session() && session()->hasInfo() ? 1 : 0; }
    std::uint8_t flag(ReplyFlag which) const { return session() && session()->flag(which) ? 1 : 0; }
    std::uint32_t ImageStart() const { return values().ImageStart; }
    std::uint32_t ReadLength() const { return values().ReadLength; }
    std::uint32_t VerifyEnd() const { return values().VerifyEnd; }
    protocol::InfoValues values() const { return session() ? session()->values() : protocol::InfoValues{}; }

signals:
    // Attached (true) after AttachDevice has adopted a device and its info exchange ended;
    // detached (false) when it is released.
    void attachmentChanged(bool attached);

private:
    void handleDeviceChange();
    void scan();
    void noteRefusal(const HidDevice& device, const SystemError& failure);
    void clearLog();

    HidCtl& HidCtl_;
    StatusLog& log_;
    DeviceSelector selector_;
    DeviceRunner runner_;
    RefusedDevices refused_;
    QString deviceLine_;
    // The refusals whose line stands in the log, by device path: a device tried again on every
    // notice must not add its line again, until the log has been cleared.
    std::map<QString, SystemError> refusals_;

    // The guards above.
    bool operationRunning_ = false;
    bool closing_ = false;
    bool handlingNotice_ = false;
    bool missedNotice_ = false;
};
