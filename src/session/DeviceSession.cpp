// SPDX-FileCopyrightText: 2026 ZELMORA BootLoader developers
// SPDX-License-Identifier: Apache-2.0

#include "DeviceSession.h"

#include "OpenRefusal.h"
#include "OperationRun.h"

#include <QCoreApplication>

#include <algorithm>
#include <cerrno>

DeviceSession::DeviceSession(HidDevice& device, std::chrono::milliseconds replyTimeout,
                             QObject* parent)
    : QObject(parent), device_(&device), info_(device.info()), replyTimeout_(replyTimeout)
{
    TimerTimeOut.setInterval(replyTimeout_);
    TimerTimeOut.setTimerType(Qt::PreciseTimer);
    connect(&TimerTimeOut, &QTimer::timeout, this, [this] { FlagTimeOut = 1; });
}

DeviceSession::~DeviceSession()
{
    // The device's reports must stop coming here before this object is gone.
    if (device_ && opened_)
        device_->setDataHandler(nullptr);
}

std::optional<SystemError> DeviceSession::open()
{
    if (!device_)
        return SystemError{ENODEV, SystemError::Action::Open};
    // Adopted and then asked for its values (attach): the reports already come here.
    if (opened_)
        return std::nullopt;
    if (std::optional<SystemError> failure = device_->open())
        return failure;
    opened_ = true;
    device_->setNumInputBuffers(kInputBuffers);
    // The handler runs on this session's thread: the reply is read where it is awaited, and an
    // info report nobody asked for is taken in by this thread's event loop just the same.
    device_->setDataHandler(
        [this](HidDevice& d, std::uint8_t id, std::span<const std::uint8_t> p) {
            DeviceData(d, id, p);
        },
        this);
    const ReportLengths caps = device_->caps();
    InReportLen = caps.input;
    OutReportLen = caps.output;
    // Whatever the device claims, the buffer holds a whole report of ours.
    RxBuffer.assign(std::max<std::size_t>(InReportLen, protocol::kReportSize), 0);
    rxLength_ = 0;
    TxBuffer.assign(OutReportLen, 0);
    return std::nullopt;
}

Exchange DeviceSession::requestInfo()
{
    return SendReport(protocol::buildCommand(protocol::CommandCode::CMD_Info), ReplyFlag::Info);
}

OperationResult DeviceSession::attach()
{
    OperationResult result;
    if (const std::optional<SystemError> failure = open())
        return refusalOf(*failure);
    const Exchange info = requestInfo();
    switch (info) {
    case Exchange::Answered:
    case Exchange::Sent:
        result.outcome = Outcome::Done;
        break;
    case Exchange::TimedOut:
        result.outcome = Outcome::NoReply;
        break;
    case Exchange::WriteFailed:
        result.outcome = Outcome::WriteFailed;
        result.systemError = info.writeError();
        break;
    case Exchange::NoDevice:
    case Exchange::Released:
        result.outcome = Outcome::Released;
        break;
    case Exchange::Terminating:
        result.outcome = Outcome::Cancelled;
        break;
    }
    result.values = values();
    return result;
}

void DeviceSession::release()
{
    if (!device_)
        return;
    HidDevice* device = std::exchange(device_, nullptr);
    if (opened_)
        device->setDataHandler(nullptr);
    ++attachment_;
    RxBuffer.clear();
    rxLength_ = 0;
    emit released();
}

template <class Session> auto& DeviceSession::flagOf(Session& session, ReplyFlag which)
{
    switch (which) {
    case ReplyFlag::Info:
        return session.FlagInfo;
    case ReplyFlag::Erase:
        return session.FlagErase;
    case ReplyFlag::Write:
        return session.FlagWrite;
    case ReplyFlag::Read:
    case ReplyFlag::None:
        break;
    }
    return session.FlagRead;
}

bool DeviceSession::flag(ReplyFlag which) const
{
    return flagOf(*this, which) == 1;
}

std::uint8_t& DeviceSession::flagRef(ReplyFlag which)
{
    return flagOf(*this, which);
}

std::span<const std::uint8_t> DeviceSession::readReply() const
{
    return std::span(readReply_).first(readReplyLength_);
}

void DeviceSession::requestCancel()
{
    cancel_.store(true, std::memory_order_relaxed);
}

void DeviceSession::terminate()
{
    terminating_.store(true, std::memory_order_relaxed);
    // Wakes a wait sleeping in this session's event loop, whichever thread calls.
    QMetaObject::invokeMethod(this, [] {}, Qt::QueuedConnection);
}

Exchange DeviceSession::SendReport(const protocol::Report& report, ReplyFlag replyFlag)
{
    if (!device_ || !opened_)
        return Exchange::NoDevice;
    if (terminating())
        return Exchange::Terminating;

    // The device's own output length decides how much goes out; a longer one is padded.
    const std::size_t n = std::min<std::size_t>(report.size(), TxBuffer.size());
    std::copy_n(report.begin(), n, TxBuffer.begin());
    std::fill(TxBuffer.begin() + std::ptrdiff_t(n), TxBuffer.end(), 0);
    // Cleared before the report goes out: a reply can come before the write returns.
    if (replyFlag != ReplyFlag::None)
        flagRef(replyFlag) = 0;
    if (const std::optional<SystemError> error = device_->write(TxBuffer))
        return Exchange(*error);
    if (replyFlag == ReplyFlag::None)
        return Exchange::Sent;
    return waitForReply(replyFlag);
}

Exchange DeviceSession::waitForReply(ReplyFlag replyFlag)
{
    using Clock = std::chrono::steady_clock;
    const auto deadline = Clock::now() + replyTimeout_;
    const auto attachment = attachment_;
    waits_.push_back(deadline);
    FlagTimeOut = 0;
    TimerTimeOut.start(replyTimeout_);

    // Sleeps in this thread's event loop: a reply, the timer, a release or the end of the
    // program all arrive as events, and each wakes the loop to look again. Events already
    // pending are processed before the first look, without sleeping; a reply that came during
    // the write ends the wait after that first pass.
    Exchange::End result;
    for (;;) {
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
        // An end or a release processed together with the reply wins: the release has emptied
        // RxBuffer, and after the end nothing may go on.
        if (terminating()) {
            result = Exchange::Terminating;
            break;
        }
        if (attachment_ != attachment) {
            result = Exchange::Released;
            break;
        }
        if (flagRef(replyFlag) == 1) {
            result = Exchange::Answered;
            break;
        }
        if (FlagTimeOut != 0 || Clock::now() >= deadline) {
            result = Exchange::TimedOut;
            break;
        }
    }

    events_.processedElsewhere();
    waits_.pop_back();
    if (waits_.empty()) {
        TimerTimeOut.stop();
    } else {
        // An inner wait has ended: the one around it keeps its own time limit.
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(waits_.back() -
                                                                                Clock::now());
        FlagTimeOut = 0;
        TimerTimeOut.start(std::max(left, std::chrono::milliseconds(0)));
    }
    return result;
}

void DeviceSession::DeviceData(HidDevice& HidDev, std::uint8_t /*ReportID*/,
                               std::span<const std::uint8_t> Data)
{
    // After a release nothing of this device counts any more.
    if (&HidDev != device_ || RxBuffer.empty())
        return;
    std::fill(RxBuffer.begin(), RxBuffer.end(), 0);
    rxLength_ = std::min(Data.size(), RxBuffer.size());
    std::copy_n(Data.begin(), rxLength_, RxBuffer.begin());

    const auto code = protocol::replyCode(RxBuffer);
    if (!code)
        return;
    switch (*code) {
    case protocol::CommandCode::CMD_Info: {
        const protocol::InfoValues info = protocol::decodeInfo(RxBuffer);
        ImageStart = info.ImageStart;
        ReadLength = info.ReadLength;
        VerifyEnd = info.VerifyEnd;
        FlagInfo = 1;
        // Announced from the event loop, not from inside the report's delivery, so that what
        // listens may do anything, even wait for a reply of its own.
        QMetaObject::invokeMethod(this, &DeviceSession::infoChanged, Qt::QueuedConnection);
        break;
    }
    case protocol::CommandCode::CMD_Erase:
        FlagErase = 1;
        break;
    case protocol::CommandCode::CMD_Write:
        FlagWrite = 1;
        break;
    case protocol::CommandCode::CMD_Read:
        readReplyLength_ = std::min(rxLength_, readReply_.size());
        std::copy_n(RxBuffer.begin(), readReplyLength_, readReply_.begin());
        FlagRead = 1;
        break;
    }
}

OperationResult DeviceSession::erase(ProgressObserver& progress)
{
    return OperationRun(*this, progress).erase();
}

OperationResult DeviceSession::program(std::span<const std::uint8_t> image,
                                       ProgressObserver& progress)
{
    return OperationRun(*this, progress).program(image);
}

OperationResult DeviceSession::verify(std::span<const std::uint8_t> image,
                                      ProgressObserver& progress)
{
    return OperationRun(*this, progress).verify(image);
}

OperationResult DeviceSession::readOut(ProgressObserver& progress)
{
    return OperationRun(*this, progress).readOut();
}
