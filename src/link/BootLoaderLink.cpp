#include "BootLoaderLink.h"

#include "AccessRefusal.h"
#include "SystemError.h"

#include <QCoreApplication>

#include <algorithm>

namespace {
const QString kBootloaderProduct = QStringLiteral("BOOTLOADER");
const QString kBootloaderManufacturer = QStringLiteral("ZELMORA");
const QString kVornexModelCode = QStringLiteral("KX3");
const QString kVornexSuffix = QStringLiteral(" dla urządzenia \"Vornex 300\" ");
} // namespace

BootLoaderLink::BootLoaderLink(HidCtl& controller, StatusLog& log,
                               std::chrono::milliseconds replyTimeout, QObject* parent)
    : QObject(parent), HidCtl_(controller), log_(log), replyTimeout_(replyTimeout)
{
    TimerTimeOut.setInterval(replyTimeout_);
    TimerTimeOut.setTimerType(Qt::PreciseTimer);
    connect(&TimerTimeOut, &QTimer::timeout, this, &BootLoaderLink::TimerTimeOutTimer);
    connect(&HidCtl_, &HidCtl::deviceChange, this, &BootLoaderLink::HidCtlDeviceChange);
    inUseRetry_.setSingleShot(true);
    inUseRetry_.setInterval(kInUseRetry);
    connect(&inUseRetry_, &QTimer::timeout, this, [this] {
        // Only while nothing is attached: a change of the list would let that device go.
        if (!CurrentDevice && !terminating_)
            HidCtl_.lookAgain();
    });
}

BootLoaderLink::~BootLoaderLink() = default;

std::uint8_t& BootLoaderLink::flag(ReplyFlag which)
{
    switch (which) {
    case ReplyFlag::Info:
        return FlagInfo;
    case ReplyFlag::Erase:
        return FlagErase;
    case ReplyFlag::Write:
        return FlagWrite;
    case ReplyFlag::Read:
    case ReplyFlag::None:
        break;
    }
    return FlagRead;
}

Exchange BootLoaderLink::SendReport(const protocol::Report& report, ReplyFlag replyFlag)
{
    if (!CurrentDevice)
        return Exchange::NoDevice;
    if (terminating_)
        return Exchange::Terminating;

    // The device's own output length decides how much goes out; a longer one is padded.
    std::vector<std::uint8_t> out(OutReportLen, 0);
    std::copy_n(report.begin(), std::min<std::size_t>(report.size(), out.size()), out.begin());
    if (const int error = CurrentDevice->write(out)) {
        log_.append(QStringLiteral("Błąd zapisu do USB: %1 (%2)")
                        .arg(trimmedSystemErrorText(error), QString::number(error, 16).toUpper()));
        return Exchange::WriteFailed;
    }
    if (replyFlag == ReplyFlag::None)
        return Exchange::Sent;
    return waitForReply(replyFlag);
}

Exchange BootLoaderLink::waitForReply(ReplyFlag replyFlag)
{
    using Clock = std::chrono::steady_clock;
    const auto deadline = Clock::now() + replyTimeout_;
    const auto attachment = attachment_;
    waits_.push_back(deadline);
    FlagTimeOut = 0;
    TimerTimeOut.start(replyTimeout_);

    // Sleeps in the event loop: a reply, the timer, a release or the close all arrive as
    // events, and each wakes the loop to look again. Events already pending are processed
    // before the first look, without sleeping; a reply that came during the write ends the
    // wait after that first pass.
    Exchange result;
    for (;;) {
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
        // A close or a release processed together with the reply wins: the close has freed
        // the arrays the caller would go on with, the release has emptied RxBuffer.
        if (terminating_) {
            result = Exchange::Terminating;
            break;
        }
        if (attachment_ != attachment) {
            result = Exchange::Released;
            break;
        }
        if (flag(replyFlag) == 1) {
            result = Exchange::Answered;
            break;
        }
        if (FlagTimeOut != 0 || Clock::now() >= deadline) {
            result = Exchange::TimedOut;
            break;
        }
    }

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

void BootLoaderLink::DeviceData(HidDevice& HidDev, std::uint8_t /*ReportID*/,
                                std::span<const std::uint8_t> Data)
{
    // A second bootloader kept reserved must not end this one's waits or change its values.
    if (&HidDev != CurrentDevice || RxBuffer.empty())
        return;
    std::fill(RxBuffer.begin(), RxBuffer.end(), 0);
    std::copy_n(Data.begin(), std::min(Data.size(), RxBuffer.size()), RxBuffer.begin());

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
        break;
    }
    case protocol::CommandCode::CMD_Erase:
        FlagErase = 1;
        break;
    case protocol::CommandCode::CMD_Write:
        FlagWrite = 1;
        break;
    case protocol::CommandCode::CMD_Read:
        FlagRead = 1;
        break;
    }
}

void BootLoaderLink::TimerTimeOutTimer()
{
    FlagTimeOut = 1;
}

void BootLoaderLink::ResetStatus()
{
    clearLog();
    log_.append(DeviceLine);
    log_.append(QString());
}

void BootLoaderLink::clearLog()
{
    refusals_.clear();
    log_.clear();
}

void BootLoaderLink::ReleaseDevice()
{
    if (!CurrentDevice)
        return;
    HidCtl_.release(CurrentDevice);
    CurrentDevice = nullptr;
    ++attachment_;
    RxBuffer.clear();
}

void BootLoaderLink::HidCtlDeviceChange()
{
    if (CurrentDevice) {
        // Any change of the device list lets the bootloader go, and the scan waits for the
        // next one. Not when the bootloader itself has gone: this notice may stand for its
        // return too (plugged in again while its info exchange waited, or unplug and plug
        // delivered together), and no other notice would come for the device plugged back in.
        const bool gone = !CurrentDevice->isPresent();
        ReleaseDevice();
        clearLog();
        emit attachmentChanged(false);
        if (!gone)
            return;
    }
    scan();
}

void BootLoaderLink::scan()
{
    std::vector<HidDevice*> refused;
    bool inUse = false;
    // Once the window is closing nothing is adopted: a close during an info exchange has just
    // released the device, which would otherwise be handed out and opened again here.
    while (HidDevice* device = terminating_ ? nullptr : HidCtl_.reserveNext()) {
        const Adoption adoption = AttachDevice(*device);
        if (adoption == Adoption::NoAccess || adoption == Adoption::InUse)
            refused.push_back(device);
        inUse = inUse || adoption == Adoption::InUse;
    }
    // A bootloader we could not open is forgotten, so that the next notice lists it as new and
    // tries it again. udev announces a node only once its rules have set the permissions, and
    // a scan for another reason (the first one, another device) may find the node before:
    // given back but still listed, it would wait for some unrelated device to come or go.
    for (HidDevice* device : refused)
        HidCtl_.forget(device);
    // Another program letting go of its bootloader raises no notice at all.
    if (inUse && !terminating_)
        inUseRetry_.start();
}

void BootLoaderLink::noteRefusal(const HidDevice& device, const OpenFailure& failure)
{
    const auto [standing, added] = refusals_.try_emplace(device.info().path, failure);
    if (!added) {
        if (standing->second == failure)
            return;
        standing->second = failure;
    }
    log_.append(accessRefusalLine(failure));
}

BootLoaderLink::Adoption BootLoaderLink::AttachDevice(HidDevice& device)
{
    if (device.ProductName() != kBootloaderProduct)
        return Adoption::NotBootloader;
    if (device.VendorName() != kBootloaderManufacturer)
        return Adoption::NotBootloader;
    if (const std::optional<OpenFailure> failure = device.open()) {
        noteRefusal(device, *failure);
        return failure->inUse ? Adoption::InUse : Adoption::NoAccess;
    }

    CurrentDevice = &device;
    device.setNumInputBuffers(kInputBuffers);
    device.setDataHandler([this](HidDevice& d, std::uint8_t id, std::span<const std::uint8_t> p) {
        DeviceData(d, id, p);
    });
    const ReportLengths caps = device.caps();
    InReportLen = caps.input;
    OutReportLen = caps.output;
    // Whatever the device claims, the buffer holds a whole report of ours.
    RxBuffer.assign(std::max<std::size_t>(InReportLen, protocol::kReportSize), 0);

    const QString serial = device.SerialNumber();
    DeviceLine = QStringLiteral("Wykryto BootLoader wersja ") + serial.mid(3, 1) + u'.' +
                 serial.mid(4, 1);
    if (serial.left(3) == kVornexModelCode)
        DeviceLine += kVornexSuffix;
    ResetStatus();

    FlagInfo = 0;
    SendReport(protocol::buildCommand(protocol::CommandCode::CMD_Info), ReplyFlag::Info);
    // The device may have gone while we waited; the buttons follow what is attached now.
    emit attachmentChanged(attached());
    return Adoption::Adopted;
}
