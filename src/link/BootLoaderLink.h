#pragma once
// The link to the attached bootloader: which device it is (attachment), and one command with
// its reply at a time (exchange). Lives on the main thread; the read threads hand their
// reports over to DeviceData here.

#include "Exchange.h"
#include "HidCtl.h"
#include "Protocol.h"
#include "StatusLog.h"

#include <QElapsedTimer>
#include <QObject>
#include <QTimer>

#include <chrono>
#include <cstdint>
#include <map>
#include <vector>

class BootLoaderLink : public QObject
{
    Q_OBJECT
public:
    static constexpr std::chrono::milliseconds kReplyTimeout{5000};
    static constexpr int kInputBuffers = 128;
    // How often a bootloader held by another program is tried again: letting go of it raises
    // no device notice.
    static constexpr std::chrono::milliseconds kInUseRetry{1000};

    BootLoaderLink(HidCtl& controller, StatusLog& log,
                   std::chrono::milliseconds replyTimeout = kReplyTimeout,
                   QObject* parent = nullptr);
    ~BootLoaderLink() override;

    // Exchange.
    Exchange SendReport(const protocol::Report& report, ReplyFlag flag);
    void DeviceData(HidDevice& HidDev, std::uint8_t ReportID, std::span<const std::uint8_t> Data);
    void TimerTimeOutTimer();

    // Attachment.
    void HidCtlDeviceChange();
    enum class Adoption { NotBootloader, NoAccess, InUse, Adopted };
    Adoption AttachDevice(HidDevice& device);
    // Releases CurrentDevice, if any (window close).
    void ReleaseDevice();

    void ResetStatus();

    // The application is ending: every wait ends at once and no further one starts.
    void setTerminating() { terminating_ = true; }
    bool terminating() const { return terminating_; }

    bool attached() const { return CurrentDevice != nullptr; }
    std::uint8_t& flag(ReplyFlag flag);
    std::chrono::milliseconds replyTimeout() const { return replyTimeout_; }

    // State shared by the operations; plain bytes, touched on the main thread only.
    HidDevice* CurrentDevice = nullptr;
    std::uint16_t InReportLen = 0;
    std::uint16_t OutReportLen = 0;
    std::vector<std::uint8_t> RxBuffer;
    std::uint8_t FlagInfo = 0;
    std::uint8_t FlagErase = 0;
    std::uint8_t FlagWrite = 0;
    std::uint8_t FlagRead = 0;
    std::uint8_t FlagTimeOut = 0;
    std::uint32_t ImageStart = 0;
    std::uint32_t ReadLength = 0;
    std::uint32_t VerifyEnd = 0;
    QString DeviceLine;
    QTimer TimerTimeOut;

signals:
    // Attached (true) after AttachDevice has adopted a device and its info exchange ended;
    // detached (false) when it is released.
    void attachmentChanged(bool attached);

private:
    Exchange waitForReply(ReplyFlag flag);
    void scan();
    void noteRefusal(const HidDevice& device, const OpenFailure& failure);
    void clearLog();

    HidCtl& HidCtl_;
    StatusLog& log_;
    std::chrono::milliseconds replyTimeout_;
    bool terminating_ = false;
    // Bumped on every release, so a wait notices that its device is gone even if another one
    // was adopted while it waited.
    std::uint64_t attachment_ = 0;
    // Deadlines of the waits in progress, innermost last: waits nest when a device is adopted
    // inside another wait, and each keeps its own time limit.
    std::vector<std::chrono::steady_clock::time_point> waits_;
    // The refusals whose line stands in the log, by device path: a device tried again on every
    // notice must not add its line again, until the log has been cleared.
    std::map<QString, OpenFailure> refusals_;
    QTimer inUseRetry_;
};
