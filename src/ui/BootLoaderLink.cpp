// SPDX-FileCopyrightText: 2026 ZELMORA BootLoader developers
// SPDX-License-Identifier: Apache-2.0

#include "BootLoaderLink.h"

#include "AccessRefusal.h"
#include "Operation.h"

#include <QMetaObject>

#include <algorithm>

namespace {
const QString kVornexModelCode = QStringLiteral("KX3");
const QString kVornexSuffix = QStringLiteral(" dla urządzenia \"Vornex 300\" ");
} // namespace

BootLoaderLink::BootLoaderLink(HidCtl& controller, StatusLog& log, DeviceSelector selector,
                               std::chrono::milliseconds replyTimeout, QObject* parent)
    : QObject(parent), HidCtl_(controller), log_(log), selector_(std::move(selector)),
      runner_(replyTimeout), refused_(controller)
{
    connect(&HidCtl_, &HidCtl::deviceChange, this, &BootLoaderLink::HidCtlDeviceChange);
}

BootLoaderLink::~BootLoaderLink() = default;

std::span<const std::uint8_t> BootLoaderLink::RxBuffer() const
{
    return attached() ? session()->receiveBuffer() : std::span<const std::uint8_t>();
}

bool BootLoaderLink::beginOperation()
{
    if (operationRunning_ || closing_)
        return false;
    operationRunning_ = true;
    return true;
}

void BootLoaderLink::endOperation()
{
    operationRunning_ = false;
}

void BootLoaderLink::close()
{
    if (std::exchange(closing_, true))
        return;
    refused_.stop();
    runner_.terminate();
    ReleaseDevice();
}

Exchange BootLoaderLink::SendReport(const protocol::Report& report, ReplyFlag replyFlag)
{
    if (!attached())
        return Exchange::NoDevice;
    if (closing_)
        return Exchange::Terminating;
    // Its own session: one adopted during the wait takes the runner's place, not this one's.
    const std::shared_ptr<DeviceSession> session = runner_.current();
    const Exchange result = session->SendReport(report, replyFlag);
    if (result == Exchange::WriteFailed && result.writeError())
        log_.append(texts::writeFailure(result.writeError()->code));
    return result;
}

void BootLoaderLink::ResetStatus()
{
    clearLog();
    log_.append(deviceLine_);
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
    HidDevice* device = session()->device();
    // The session lets go first: the controller closes the device and may delete it.
    runner_.release();
    HidCtl_.release(device);
}

void BootLoaderLink::HidCtlDeviceChange()
{
    if (std::exchange(handlingNotice_, true)) {
        missedNotice_ = true;
        return;
    }
    handleDeviceChange();
    handlingNotice_ = false;
    if (std::exchange(missedNotice_, false))
        QMetaObject::invokeMethod(this, &BootLoaderLink::HidCtlDeviceChange, Qt::QueuedConnection);
}

void BootLoaderLink::handleDeviceChange()
{
    if (attached()) {
        // Any change of the device list lets the bootloader go, and the scan waits for the
        // next one. Not when the bootloader itself has gone: this notice may stand for its
        // return too (plugged in again while its info exchange waited, or unplug and plug
        // delivered together), and no other notice would come for the device plugged back in.
        const bool gone = !session()->device()->isPresent();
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
    // released the device, which would otherwise be handed out and opened again here. Nor once
    // a notice came during an info exchange: the list has changed under the scan, and that
    // notice, handled next, lets the adopted device go or looks again.
    while (HidDevice* device = closing_ || missedNotice_ ? nullptr : HidCtl_.reserveNext()) {
        const Adoption adoption = AttachDevice(*device);
        if (adoption == Adoption::NoAccess || adoption == Adoption::InUse)
            refused.push_back(device);
        inUse = inUse || adoption == Adoption::InUse;
    }
    // A bootloader we could not open is forgotten, so that the next notice lists it as new and
    // tries it again: udev announces a node only once its rules have set the permissions, and
    // a scan for another reason (the first one, another device) may find the node before.
    for (HidDevice* device : refused)
        refused_.forget(*device);
    // Another program letting go of its bootloader raises no notice at all. Looked at again
    // only while nothing is attached: a change of the list would let that device go.
    if (inUse && !closing_)
        refused_.retryIn(kInUseRetry, [this] { return !attached() && !closing_; });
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
    const OperationResult opened = runner_.adopt(device);
    if (opened.outcome == Outcome::Refused) {
        const bool inUse = opened.refusal == Refusal::InUse;
        noteRefusal(device, opened.systemError.value_or(SystemError{
                                0, inUse ? SystemError::Action::Claim : SystemError::Action::Open}));
        return inUse ? Adoption::InUse : Adoption::NoAccess;
    }

    const QString serial = device.SerialNumber();
    deviceLine_ = QStringLiteral("Wykryto BootLoader wersja ") + serial.mid(3, 1) + u'.' +
                  serial.mid(4, 1);
    if (serial.left(3) == kVornexModelCode)
        deviceLine_ += kVornexSuffix;
    ResetStatus();

    SendReport(protocol::buildCommand(protocol::CommandCode::CMD_Info), ReplyFlag::Info);
    // The device may have gone while we waited; the buttons follow what is attached now.
    emit attachmentChanged(attached());
    return Adoption::Adopted;
}
