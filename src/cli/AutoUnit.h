#pragma once
// One unit of automatic mode: the command on its opened device, on a thread of its own
// (DeviceRun), everything it reports passed on to the outputs under the unit's label, and
// its end settled into a DeviceOutcome with the unit's exit code.

#include "DeviceRun.h"
#include "StationReport.h"

#include <QObject>

#include <memory>
#include <vector>

class AutoUnit : public QObject
{
    Q_OBJECT
public:
    // The device is reserved and opened; the unit releases nothing (its station does).
    AutoUnit(HidDevice& device, DeviceLabel label, Command command, ImageBytes image,
             std::chrono::milliseconds replyTimeout, const std::vector<StationOutput*>& outputs,
             QObject* parent = nullptr);

    void start() { run_.start(); }
    // A signal: nothing more is sent after the report under way; a cancelled unit counts as
    // cut short by it (130 / 143) rather than as a communication failure.
    void stop(int signalNumber, bool again);
    void deviceGone() { run_.deviceGone(); }

    HidDevice& device() const { return run_.device(); }
    const DeviceLabel& label() const { return label_; }

    // A unit whose device could not be opened: nothing was sent to it.
    static DeviceOutcome unopened(const DeviceLabel& label, const OpenFailure& failure,
                                  const QStringList& ruleFolders);

signals:
    void finished(const DeviceOutcome& outcome);

private:
    DeviceOutcome settle(const DeviceRunResult& result) const;

    const DeviceLabel label_;
    const Command command_;
    const ImageBytes image_;
    const std::vector<StationOutput*>& outputs_;
    DeviceRun run_;
    int signal_ = 0;
};
