// SPDX-FileCopyrightText: 2026 ZELMORA BootLoader developers
// SPDX-License-Identifier: Apache-2.0

#pragma once
// The station's output for people, on standard error (the list command's table on standard
// output). On a terminal each device has one live line (stage, bar, bytes, throughput, time
// left), redrawn at most ten times a second; elsewhere plain lines, one per event; with
// --quiet only what went wrong. At the end a table of every device's result.

#include "StationReport.h"
#include "TerminalBoard.h"

#include <QElapsedTimer>
#include <QObject>

#include <cstdio>
#include <map>

class HumanOutput : public QObject, public StationOutput
{
    Q_OBJECT
public:
    enum class Mode { Live, Plain, Quiet };
    static constexpr std::chrono::milliseconds kFrame = TerminalBoard::kFrame;

    HumanOutput(Mode mode, const StationOptions& options, std::FILE* out = stdout,
                std::FILE* err = stderr, QObject* parent = nullptr);

    void waiting(const DeviceChoice& now) override;
    void devicesChosen(const std::vector<DeviceLabel>& devices) override;
    void attached(const DeviceLabel& device, const protocol::InfoValues& values) override;
    void stageStarted(const DeviceLabel& device, Stage stage, std::uint64_t count,
                      ProgressUnit unit) override;
    void progressed(const DeviceLabel& device, Stage stage, std::uint64_t bytesDone) override;
    void stageEnded(const DeviceLabel& device, Stage stage, StageEnd how) override;
    void deviceFinished(const DeviceOutcome& outcome) override;
    void retrying(const DeviceOutcome& failedAttempt, int nextAttempt) override;
    void auditLogFailed(const QString& why) override;
    void stopping(int signalNumber, bool again) override;
    void finished(const RunSummary& summary) override;

private:
    struct Row
    {
        DeviceLabel device;
        std::optional<Stage> stage;
        std::uint64_t count = 0;
        std::uint64_t done = 0;
        QElapsedTimer stageClock;
        QString end; // set once the device has finished
    };
    Row& row(const DeviceLabel& device);
    QString rowText(const Row& row) const;
    void changed();
    // A line above the live board (or just a line, without one).
    void say(const QString& text);
    void printList(const RunSummary& summary);
    void printTable(const RunSummary& summary);
    void print(std::FILE* stream, const QString& text);

    const Mode mode_;
    const StationOptions options_;
    std::FILE* out_;
    std::FILE* err_;
    std::vector<Row> rows_;
    TerminalBoard board_;
};
