#include "BootLoaderLink.h"

#include "AccessRefusal.h"
#include "Operation.h"

#include <algorithm>

namespace {
const QString kVornexModelCode = QStringLiteral("KX3");
const QString kVornexSuffix = QStringLiteral(" dla urządzenia \"Vornex 300\" ");
} // namespace

BootLoaderLink::BootLoaderLink(HidCtl& controller, StatusLog& log, DeviceSelector selector,
                               std::chrono::milliseconds replyTimeout, QObject* parent)
    : QObject(parent), HidCtl_(controller), log_(log), selector_(std::move(selector)),
      replyTimeout_(replyTimeout)
{
    idleTimer_.setInterval(replyTimeout_);
    connect(&HidCtl_, &HidCtl::deviceChange, this, &BootLoaderLink::HidCtlDeviceChange);
    inUseRetry_.setSingleShot(true);
    inUseRetry_.setInterval(kInUseRetry);
    connect(&inUseRetry_, &QTimer::timeout, this, [this] {
        // Only while nothing is attached: a change of the list would let that device go.
        if (!attached() && !terminating_)
            HidCtl_.lookAgain();
    });
}

BootLoaderLink::~BootLoaderLink() = default;

BootLoaderLink::Hold::~Hold()
{
    if (--link_.holds_ == 0)
        link_.retired_.clear();
}

std::span<const std::uint8_t> BootLoaderLink::RxBuffer() const
{
    return attached() ? session_->receiveBuffer() : std::span<const std::uint8_t>();
}

const QTimer& BootLoaderLink::TimerTimeOut() const
{
    return session_ ? session_->timeoutTimer() : idleTimer_;
}

void BootLoaderLink::setTerminating()
{
    terminating_ = true;
    if (session_)
        session_->terminate();
}

Exchange BootLoaderLink::SendReport(const protocol::Report& report, ReplyFlag replyFlag)
{
    if (!attached())
        return Exchange::NoDevice;
    if (terminating_)
        return Exchange::Terminating;
    DeviceSession& session = *session_;
    const Hold hold(*this);
    const Exchange result = session.SendReport(report, replyFlag);
    if (result == Exchange::WriteFailed && result.writeError())
        log_.append(texts::writeFailure(result.writeError()->code));
    return result;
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
    if (!attached())
        return;
    HidDevice* device = session_->device();
    // The session lets go first: the controller closes the device and may delete it.
    session_->release();
    HidCtl_.release(device);
}

void BootLoaderLink::retire()
{
    if (!session_)
        return;
    if (holds_ > 0)
        retired_.push_back(std::move(session_));
    session_.reset();
}

void BootLoaderLink::HidCtlDeviceChange()
{
    if (attached()) {
        // Any change of the device list lets the bootloader go, and the scan waits for the
        // next one. Not when the bootloader itself has gone: this notice may stand for its
        // return too (plugged in again while its info exchange waited, or unplug and plug
        // delivered together), and no other notice would come for the device plugged back in.
        const bool gone = !session_->device()->isPresent();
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

void BootLoaderLink::noteRefusal(const HidDevice& device, const SystemError& failure)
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
    if (!selector_.matches(device.info()))
        return Adoption::NotBootloader;
    auto session = std::make_unique<DeviceSession>(device, replyTimeout_);
    if (const std::optional<SystemError> failure = session->open()) {
        noteRefusal(device, *failure);
        return failure->inUse() ? Adoption::InUse : Adoption::NoAccess;
    }
    retire();
    session_ = std::move(session);

    const QString serial = device.SerialNumber();
    DeviceLine = QStringLiteral("Wykryto BootLoader wersja ") + serial.mid(3, 1) + u'.' +
                 serial.mid(4, 1);
    if (serial.left(3) == kVornexModelCode)
        DeviceLine += kVornexSuffix;
    ResetStatus();

    SendReport(protocol::buildCommand(protocol::CommandCode::CMD_Info), ReplyFlag::Info);
    // The device may have gone while we waited; the buttons follow what is attached now.
    emit attachmentChanged(attached());
    return Adoption::Adopted;
}
