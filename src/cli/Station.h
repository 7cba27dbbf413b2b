// SPDX-FileCopyrightText: 2026 ZELMORA BootLoader developers
// SPDX-License-Identifier: Apache-2.0

#pragma once
// The command-line station: waits for and chooses the devices, runs one device runner per
// device on its own thread, collects the results and works out the exit code. Built over a device
// controller the caller owns (the real backend in the program, the virtual one in the
// tests); tells its outputs everything as it happens.

#include "StationStart.h"
#include "DeviceChoice.h"
#include "DeviceRun.h"
#include "HidCtl.h"
#include "RefusedDevices.h"
#include "StationReport.h"
#include "UnitRunner.h"

#include <QEventLoop>
#include <QObject>
#include <QTimer>

#include <functional>
#include <memory>
#include <vector>

class Station : public QObject
{
    Q_OBJECT
public:
    static constexpr std::chrono::milliseconds kAccessGrace{3000};

    Station(HidCtl& controller, StationOptions options,
            std::chrono::milliseconds replyTimeout = DeviceSession::kReplyTimeout,
            QObject* parent = nullptr);
    ~Station() override;

    using AuditLogOpener = ::AuditLogOpener;

    void addOutput(StationOutput& output) { outputs_.push_back(&output); }
    void setAuditLogOpener(AuditLogOpener opener) { openLog_ = std::move(opener); }
    // Where the no-access advice looks for the udev rule.
    void setUdevRuleFolders(const QStringList& folders) { ruleFolders_ = folders; }

    // Runs the command to its end in a local event loop. Call once.
    ExitCode run();
    // SIGINT / SIGTERM: nothing more is sent, every device is let go, the run ends with
    // 130 / 143. A second signal also abandons the report under way.
    void interrupt(int signalNumber);

    const RunSummary& summary() const { return summary_; }
    // Called on each device's own thread as a stage starts, before the outputs hear of it
    // (see DeviceRun::setStageHook). Set before run().
    void setStageHook(std::function<void(const DeviceLabel&, Stage)> hook)
    {
        stageHook_ = std::move(hook);
    }

private:
    void begin();
    bool loadImage();
    bool openAuditLog();
    void lookAtDevices();
    bool openChosen(const std::vector<HidDeviceInfo>& chosen);
    void startRuns(const std::vector<HidDeviceInfo>& chosen);
    bool prepareReadOutFiles(const std::vector<HidDeviceInfo>& chosen,
                             const std::vector<DeviceLabel>& present);
    void onUnitFinished(std::size_t index, const DeviceOutcome& outcome);
    void onAuditLogFailed(const QString& why);
    void onDeviceRemoved(HidDevice* device);
    void fail(RunProblem problem);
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
    QTimer waitLimit_;
    // A bootloader that has just appeared may still lack the udev rule's permissions: udev
    // applies them a moment after the kernel makes the node. While waiting for devices, a
    // refusal is taken as that for this long, and the device is tried again at the next
    // notice (udev's own for the node), or when the grace is over.
    RefusedDevices refused_;
    bool graceOver_ = false;
    bool choosing_ = false;
    bool waitedOut_ = false;
    struct Opened
    {
        HidDevice* device = nullptr; // nullptr: gone between the look and the opening
        std::optional<SystemError> failure;
        // WrongModel (--expect-model): never reserved nor opened.
        Refusal refusedBefore = Refusal::None;
    };
    std::vector<Opened> opened_; // per chosen device, in its order
    std::optional<DeviceChoice::Status> lastWaitStatus_;
    ImageBytes image_;
    AuditLogOpener openLog_ = defaultAuditLogOpener();
    std::unique_ptr<AuditLog> log_; // --log
    bool logFailed_ = false;
    std::vector<std::unique_ptr<UnitRunner>> units_; // per chosen device
    std::vector<HidDevice*> reserved_;               // per chosen device, to release
    std::vector<QString> readOutFiles_; // per chosen device, read only
    int running_ = 0;
    int signal_ = 0;
    bool finished_ = false;
    RunSummary summary_;
    std::function<void(const DeviceLabel&, Stage)> stageHook_;
};
