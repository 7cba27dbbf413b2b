// SPDX-FileCopyrightText: 2026 ZELMORA BootLoader developers
// SPDX-License-Identifier: Apache-2.0

#pragma once
// The station's automatic mode: keeps running over the device controller and runs every
// bootloader in its scope once, each by a UnitRunner on a thread of its own (the guards, the
// audit log and the retries as for any command), as units are plugged in and out; units come
// and go independently. Which plug is a new unit is the UnitLedger's call.
// Ends on a signal (the units under way stop after their report under way), or once --units
// units have been taken or --for has passed (the units under way finish first).

#include "AuditLog.h"
#include "HidCtl.h"
#include "RefusedDevices.h"
#include "Station.h"
#include "StationReport.h"
#include "UnitLedger.h"
#include "UnitRunner.h"

#include <QElapsedTimer>
#include <QEventLoop>
#include <QObject>
#include <QTimer>

#include <map>
#include <memory>
#include <vector>

class AutoStation : public QObject
{
    Q_OBJECT
public:
    AutoStation(HidCtl& controller, StationOptions options,
                std::chrono::milliseconds replyTimeout = DeviceSession::kReplyTimeout,
                QObject* parent = nullptr);
    ~AutoStation() override;

    void addOutput(StationOutput& output) { outputs_.push_back(&output); }
    void setUdevRuleFolders(const QStringList& folders) { ruleFolders_ = folders; }
    // Opens the audit log of --log; the program's is AuditLog::open, a test's may fail.
    void setAuditLogOpener(Station::AuditLogOpener opener) { openLog_ = std::move(opener); }

    // Runs until the end; call once.
    ExitCode run();
    // SIGINT / SIGTERM: no new unit; the units under way stop after the report under way (a
    // second signal abandons it too).
    void interrupt(int signalNumber);

    const RunSummary& summary() const { return summary_; }
    // The units being run now.
    std::size_t running() const { return units_.size(); }

private:
    void begin();
    bool loadImage();
    bool openAuditLog();
    void fail(RunProblem problem);
    void lookAtDevices();
    bool inScope(const HidDeviceInfo& info) const;
    void startUnit(const QString& key, const HidDeviceInfo& info);
    // True while udev may still be setting the permissions of this plug's node.
    bool withinGrace(const QString& key, const QString& node);
    void onUnitFinished(UnitRunner* unit, const DeviceOutcome& outcome);
    void onAuditLogFailed(const QString& why);
    void onDeviceRemoved(HidDevice* device);
    void stopTaking();
    void finishIfIdle();
    void finish();
    template <class F> void tell(F f)
    {
        for (StationOutput* output : outputs_)
            f(*output);
    }

    HidCtl& controller_;
    const StationOptions options_;
    const std::chrono::milliseconds replyTimeout_;
    std::vector<StationOutput*> outputs_;
    QStringList ruleFolders_ = defaultUdevRuleFolders();

    QEventLoop loop_;
    QTimer runFor_;
    ImageBytes image_;
    UnitLedger ledger_;
    struct Grace
    {
        QString node;
        QElapsedTimer since;
    };
    std::map<QString, Grace> grace_; // per port key: a plug refused so far
    RefusedDevices refused_;
    AuditLogOpener openLog_ = defaultAuditLogOpener();
    std::unique_ptr<AuditLog> log_; // --log
    bool logFailed_ = false;
    struct Running
    {
        std::unique_ptr<UnitRunner> runner;
        QString key;            // its port
        HidDevice* device;      // reserved for it; nullptr: never opened
    };
    std::map<UnitRunner*, Running> units_;
    int signal_ = 0;
    bool started_ = false;
    bool taking_ = false; // new units are taken
    bool finished_ = false;
    RunSummary summary_;
};
