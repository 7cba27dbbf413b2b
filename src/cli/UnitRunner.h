// SPDX-FileCopyrightText: 2026 ZELMORA BootLoader developers
// SPDX-License-Identifier: Apache-2.0

#pragma once
// One unit's part of a station's command: the unit, reserved and opened, is run as one or
// more attempts (one DeviceRun each; more after a communication failure with --retries), each
// logged as a started/finished pair in the audit log when there is one. Tells the outputs
// what happens; finished() once the unit is done and its last record is durable.
// Lives on the station's thread.

#include "AuditRecord.h"
#include "DeviceRun.h"
#include "StationReport.h"

#include <QObject>

#include <functional>
#include <memory>
#include <vector>

class AuditLog;

class UnitRunner : public QObject
{
    Q_OBJECT
public:
    struct Setup
    {
        DeviceLabel label;
        StationOptions options;
        ImageBytes image;
        std::optional<ImageInfo> imageInfo;
        AuditLog* log = nullptr; // none: nothing is logged
        std::chrono::milliseconds replyTimeout{0};
        QStringList ruleFolders;
        int unit = 0;        // the unit's number in this run of the station
        QString readOutFile; // read: where this unit's memory goes
        // Called on the unit's own thread as each stage starts (see DeviceRun::setStageHook).
        std::function<void(const DeviceLabel&, Stage)> stageHook;
    };

    // `outputs` must outlive the runner; the device stays reserved until finished(). No device:
    // the unit can only be ended with finishUnopened().
    UnitRunner(HidDevice* device, Setup setup, const std::vector<StationOutput*>& outputs,
               QObject* parent = nullptr);
    ~UnitRunner() override;

    void start();
    // The unit was never opened (refused, gone, held by another program): its one attempt
    // ended before anything was sent, as `result` says.
    void finishUnopened(const DeviceRunResult& result);
    // SIGINT / SIGTERM: no new attempt; the attempt under way stops after the report under way
    // (again: that report is abandoned too).
    void interrupt(int signalNumber, bool again);
    // Delivers at once what the attempt under way has posted to this thread.
    void deliverPosted();
    // The device has gone: no new attempt, the session lets go of it.
    void deviceGone();

    HidDevice* device() const { return device_; }
    bool isFinished() const { return finished_; }
    const DeviceOutcome& outcome() const { return outcome_; }
    int attempts() const { return attempts_; }

signals:
    void finished(const DeviceOutcome& outcome);
    // A record of this unit could not be made durable; the log has failed for good.
    void auditLogFailed(const QString& why);

private:
    void startAttempt();
    void onAttemptFinished(const DeviceRunResult& result);
    void onFinishedRecord(bool durable);
    void end();
    template <class F> void tell(F f)
    {
        for (StationOutput* output : outputs_)
            f(*output);
    }

    HidDevice* device_;
    const Setup setup_;
    const DeviceLabel label_;
    const std::vector<StationOutput*>& outputs_;
    std::unique_ptr<DeviceRun> run_;
    AuditAttempt record_;
    DeviceOutcome outcome_;
    int attempts_ = 0;
    int signal_ = 0;
    bool gone_ = false;
    bool logFailed_ = false;
    bool finished_ = false;
};
