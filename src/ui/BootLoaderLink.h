#pragma once
// The window's side of the attached bootloader: which device the window has adopted (any
// change of the device list lets it go), the device line and the refusal lines of the status
// log, and the one DeviceSession that does the exchange on the main thread.

#include "DeviceSelector.h"
#include "DeviceSession.h"
#include "HidCtl.h"
#include "StatusLog.h"

#include <QObject>
#include <QTimer>

#include <chrono>
#include <cstdint>
#include <map>
#include <memory>
#include <vector>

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
    // Releases the attached device, if any (window close).
    void ReleaseDevice();

    void ResetStatus();

    // The application is ending: every wait ends at once and no further one starts.
    void setTerminating();
    bool terminating() const { return terminating_; }

    bool attached() const { return session_ && session_->attached(); }
    // The session of the device adopted last; it stays (released) after its device has gone,
    // so that its values can still be read, until the next one is adopted.
    DeviceSession* session() const { return session_.get(); }
    std::chrono::milliseconds replyTimeout() const { return replyTimeout_; }

    // An operation holds the link while it runs on session(): a session let go meanwhile is
    // kept until the last hold ends, since the operation still stands on it.
    class Hold
    {
    public:
        explicit Hold(BootLoaderLink& link) : link_(link) { ++link_.holds_; }
        ~Hold();
        Hold(const Hold&) = delete;
        Hold& operator=(const Hold&) = delete;

    private:
        BootLoaderLink& link_;
    };

    // The exchange's state under the names the window's behaviour is known by.
    HidDevice* CurrentDevice() const { return attached() ? session_->device() : nullptr; }
    std::span<const std::uint8_t> RxBuffer() const;
    std::uint16_t InReportLen() const { return session_ ? session_->reportLengths().input : 0; }
    std::uint16_t OutReportLen() const { return session_ ? session_->reportLengths().output : 0; }
    std::uint8_t FlagInfo() const { return session_ && session_->hasInfo() ? 1 : 0; }
    std::uint8_t flag(ReplyFlag which) const { return session_ && session_->flag(which) ? 1 : 0; }
    std::uint8_t FlagTimeOut() const { return session_ && session_->timedOut() ? 1 : 0; }
    const QTimer& TimerTimeOut() const;
    std::uint32_t ImageStart() const { return values().ImageStart; }
    std::uint32_t ReadLength() const { return values().ReadLength; }
    std::uint32_t VerifyEnd() const { return values().VerifyEnd; }
    protocol::InfoValues values() const { return session_ ? session_->values() : protocol::InfoValues{}; }
    // The device line of the bootloader adopted last; it stays after the device has gone.
    const QString& deviceLine() const { return DeviceLine; }

signals:
    // Attached (true) after AttachDevice has adopted a device and its info exchange ended;
    // detached (false) when it is released.
    void attachmentChanged(bool attached);

private:
    void scan();
    void noteRefusal(const HidDevice& device, const SystemError& failure);
    void clearLog();
    void retire();

    HidCtl& HidCtl_;
    StatusLog& log_;
    QString DeviceLine;
    DeviceSelector selector_;
    std::chrono::milliseconds replyTimeout_;
    bool terminating_ = false;
    std::unique_ptr<DeviceSession> session_;
    // Sessions let go while something still stood on them (an operation, an info wait).
    std::vector<std::unique_ptr<DeviceSession>> retired_;
    int holds_ = 0;
    // The refusals whose line stands in the log, by device path: a device tried again on every
    // notice must not add its line again, until the log has been cleared.
    std::map<QString, SystemError> refusals_;
    QTimer inUseRetry_;
    QTimer idleTimer_;
};
