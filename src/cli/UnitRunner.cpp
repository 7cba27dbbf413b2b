// SPDX-FileCopyrightText: 2026 ZELMORA BootLoader developers
// SPDX-License-Identifier: Apache-2.0

#include "UnitRunner.h"

#include "AuditLog.h"
#include "DeviceIdentity.h"
#include "JsonOutput.h"
#include "UnitOutcome.h"

#include <QCoreApplication>
#include <QDateTime>

UnitRunner::UnitRunner(HidDevice* device, Setup setup, const std::vector<StationOutput*>& outputs,
                       QObject* parent)
    : QObject(parent), device_(device), setup_(std::move(setup)), label_(setup_.label),
      outputs_(outputs)
{
    outcome_.device = label_;
}

UnitRunner::~UnitRunner()
{
    if (run_)
        run_->abandon();
}

void UnitRunner::start()
{
    if (attempts_ == 0 && device_)
        startAttempt();
}

void UnitRunner::startAttempt()
{
    ++attempts_;
    record_ = AuditAttempt{};
    record_.id = newAttemptId();
    record_.station = setup_.options.stationName;
    record_.operatorName = setup_.options.operatorName;
    record_.command = setup_.options.command;
    record_.device = label_;
    record_.bootloader = bootloaderVersion(label_.serial);
    record_.model = deviceModel(label_.serial);
    record_.image = setup_.imageInfo;
    record_.attempt = attempts_;
    record_.unit = setup_.unit;
    record_.started = QDateTime::currentDateTimeUtc();
    if (!device_)
        return;

    run_ = std::make_unique<DeviceRun>(*device_, setup_.options.command, setup_.image,
                                       setup_.replyTimeout);
    DeviceRun* r = run_.get();
    if (setup_.log && setup_.options.command != Command::List) {
        // On the run's thread, after the info exchange: nothing that touches the unit's memory
        // is sent before its start is on disk.
        r->setGate([log = setup_.log, record = startedRecord(record_)] {
            return log->appendDurably(record);
        });
    }
    const DeviceLabel label = label_;
    connect(r, &DeviceRun::attached, this, [this, label](const protocol::InfoValues& v) {
        tell([&](StationOutput& o) { o.attached(label, v); });
    });
    connect(r, &DeviceRun::stageStarted, this,
            [this, label](Stage s, std::uint64_t count, ProgressUnit unit) {
                tell([&](StationOutput& o) { o.stageStarted(label, s, count, unit); });
            });
    connect(r, &DeviceRun::progressed, this, [this, label](Stage s, std::uint64_t done) {
        tell([&](StationOutput& o) { o.progressed(label, s, done); });
    });
    connect(r, &DeviceRun::stageEnded, this, [this, label](Stage s, StageEnd how) {
        tell([&](StationOutput& o) { o.stageEnded(label, s, how); });
    });
    if (setup_.stageHook)
        r->setStageHook([hook = setup_.stageHook, label](Stage s) { hook(label, s); });
    connect(r, &DeviceRun::finished, this, &UnitRunner::onAttemptFinished);
    r->start();
}

void UnitRunner::finishUnopened(const DeviceRunResult& result)
{
    if (attempts_ != 0)
        return;
    startAttempt();
    onAttemptFinished(result);
}

void UnitRunner::onAttemptFinished(const DeviceRunResult& result)
{
    outcome_ = DeviceOutcome{};
    outcome_.device = label_;
    outcome_.attempts = attempts_;
    SettleFacts facts;
    facts.command = setup_.options.command;
    facts.imageSize = setup_.image ? setup_.image->size() : 0;
    facts.readOutFile = setup_.readOutFile;
    facts.force = setup_.options.force;
    facts.ruleFolders = setup_.ruleFolders;
    facts.signal = signal_;
    settleOutcome(outcome_, result, facts);
    if (result.refusal() == Refusal::AuditLog && !logFailed_) {
        logFailed_ = true;
        emit auditLogFailed(setup_.log ? setup_.log->failure() : QString());
    }

    if (!setup_.log || setup_.options.command == Command::List || result.refusal() == Refusal::AuditLog) {
        // No log, or the started record never made it: a finished record would stand alone.
        onFinishedRecord(true);
        return;
    }
    // An attempt that ended before the gate (no reply to the info request, a refusal before
    // the opening) sent nothing that touches memory; its start is logged now, in order.
    if (!result.gateOpened)
        setup_.log->append(startedRecord(record_), [](bool) {});
    const QJsonObject fields =
        JsonOutput::resultObject(outcome_, setup_.options.command, setup_.imageInfo);
    setup_.log->append(finishedRecord(record_, fields, QDateTime::currentDateTimeUtc()),
                       [this](bool durable) {
                           // On the writer's thread: the answer goes back to this one. Queued
                           // to this object, so it is dropped if the runner is gone.
                           QMetaObject::invokeMethod(
                               this, [this, durable] { onFinishedRecord(durable); },
                               Qt::QueuedConnection);
                       });
}

void UnitRunner::onFinishedRecord(bool durable)
{
    if (!durable && !logFailed_) {
        logFailed_ = true;
        emit auditLogFailed(setup_.log->failure());
    }
    const bool again = isCommunicationFailure(outcome_.run) && attempts_ <= setup_.options.retries &&
                       !gone_ && !signal_ && !logFailed_ && device_ && device_->isPresent();
    if (again) {
        tell([&](StationOutput& o) { o.retrying(outcome_, attempts_ + 1); });
        // Queued: this may run inside the finished run's own signal.
        QMetaObject::invokeMethod(
            this,
            [this] {
                run_.reset();
                // A signal or an unplug in between: the unit ends with the attempt it had.
                if (signal_ || gone_ || !device_->isPresent()) {
                    end();
                    return;
                }
                startAttempt();
            },
            Qt::QueuedConnection);
        return;
    }
    end();
}

void UnitRunner::end()
{
    finished_ = true;
    tell([&](StationOutput& o) { o.deviceFinished(outcome_); });
    emit finished(outcome_);
}

void UnitRunner::interrupt(int signalNumber, bool again)
{
    if (!signal_)
        signal_ = signalNumber;
    if (!run_ || run_->isFinished())
        return;
    if (again)
        run_->abandon();
    else
        run_->requestCancel();
}

void UnitRunner::deliverPosted()
{
    if (run_)
        QCoreApplication::sendPostedEvents(run_.get(), QEvent::MetaCall);
}

void UnitRunner::deviceGone()
{
    gone_ = true;
    if (run_ && !run_->isFinished())
        run_->deviceGone();
}
