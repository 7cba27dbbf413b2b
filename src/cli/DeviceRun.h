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
    // Done: the device answered with its values. Refused: never opened (in use, no access,
    // the open failed, the wrong model).
    OperationResult attach;
    // The command's result, when it got that far. Refused: by the session (the image), or
    // before the session was asked (nothing to compare, the audit log).
    std::optional<OperationResult> operation;
    std::optional<Stage> lastStageDone;
    std::chrono::milliseconds elapsed{0};
    // The gate before the operation (see DeviceRun::setGate): not reached, or its answer.
    std::optional<bool> gateOpened;

    // Why the unit was refused, whichever step refused it; None when nothing refused it.
    Refusal refusal() const
    {
        if (attach.outcome == Outcome::Refused)
            return attach.refusal;
        if (operation && operation->outcome == Outcome::Refused)
            return operation->refusal;
        return Refusal::None;
    }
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
