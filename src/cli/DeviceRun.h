// SPDX-FileCopyrightText: 2026 ZELMORA BootLoader developers
// SPDX-License-Identifier: Apache-2.0

#pragma once
// One device's part of the station's work, on a thread of its own: the device runner adopts
// the device, the command's operation runs on it, and everything it reports comes back to the
// thread that made the DeviceRun as Qt signals. Progress is passed on at most ten times a second;
// stage starts and ends, attachment and the result always.

#include "DeviceRunner.h"
#include "StationOptions.h"

#include <QObject>
#include <QThread>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

struct DeviceRunResult
{
    OperationResult attach; // Done: the device answered with its values
    bool inUse = false;     // not opened: another program holds the device
    std::optional<OperationResult> operation; // the command's result, when it ran
    // Program or verify refused before anything was sent: the device's values leave no
    // position of the image to compare, so success could not be told from failure.
    bool nothingToCompare = false;
    std::optional<Stage> lastStageDone;
    std::chrono::milliseconds elapsed{0};
    // The gate before the operation (see DeviceRun::setGate): not reached, or its answer.
    std::optional<bool> gateOpened;
    // Refused before it was opened: its serial number is not of the expected model.
    bool wrongModel = false;
    // The unit was never sent anything past the info request: its start could not be logged.
    bool auditLogFailed = false;
};

class DeviceWorker;

class DeviceRun : public QObject
{
    Q_OBJECT
public:
    static constexpr std::chrono::milliseconds kProgressInterval{100};

    // The device must be reserved (and stay listed until finished(), see HidCtl::reserve)
    // and is best opened already: the station opens every device before it starts any.
    DeviceRun(HidDevice& device, Command command, ImageBytes image,
              std::chrono::milliseconds replyTimeout, QObject* parent = nullptr);
    ~DeviceRun() override;

    // Called on the run's own thread as each stage starts, before the station hears of it;
    // set before start(). Lets a test deliver a signal at exactly that point.
    void setStageHook(std::function<void(Stage)> hook);

    // Called on the run's thread once the device has answered the info request and before
    // anything that erases, writes or reads its memory; false: the operation is not run.
    // Set before start().
    void setGate(std::function<bool()> gate);
    void start();
    // The operation stops after the report under way; nothing more is sent.
    void requestCancel();
    // Also the report under way is abandoned: its wait ends at once.
    void abandon();
    // The device has gone: the session lets go of it.
    void deviceGone();

    HidDevice& device() const { return device_; }
    const HidDeviceInfo& info() const { return info_; }
    bool isFinished() const { return finished_; }

signals:
    void attached(const protocol::InfoValues& values);
    void stageStarted(Stage stage, std::uint64_t count, ProgressUnit unit);
    void progressed(Stage stage, std::uint64_t bytesDone);
    void stageEnded(Stage stage, StageEnd how);
    void finished(const DeviceRunResult& result);

private:
    friend class DeviceWorker;
    void onWorkerFinished(const DeviceRunResult& result);

    HidDevice& device_;
    const HidDeviceInfo info_;
    QThread thread_;
    DeviceWorker* worker_;
    bool started_ = false;
    bool finished_ = false;
};

// True when program or verify on a device with these values would compare no position of
// an image of `imageSize` bytes.
bool nothingToCompare(const protocol::InfoValues& values, std::size_t imageSize);
