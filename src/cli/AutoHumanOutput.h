// SPDX-FileCopyrightText: 2026 ZELMORA BootLoader developers
// SPDX-License-Identifier: Apache-2.0

#pragma once
// Automatic mode's output for people, on standard error. On a terminal: a header line with
// the totals (passed, failed, units per hour) and one live line per port (serial, stage and
// bar, or the last result with its time), redrawn at most ten times a second and cut to the
// terminal's width; a failed unit also gets a line above them that stays. Elsewhere (a
// journal, a pipe): one plain line per event, with its time. --quiet: failures only.

#include "HumanOutput.h"
#include "StationReport.h"

#include <QDateTime>
#include <QElapsedTimer>
#include <QObject>

#include <cstdio>
#include <map>

class AutoHumanOutput : public QObject, public StationOutput
{
    Q_OBJECT
public:
    using Mode = HumanOutput::Mode;
    static constexpr std::chrono::milliseconds kFrame = HumanOutput::kFrame;

    AutoHumanOutput(Mode mode, const StationOptions& options, std::FILE* err = stderr,
                    QObject* parent = nullptr);

    void autoStarted(const std::vector<DeviceLabel>& leftAlone) override;
    void devicesChosen(const std::vector<DeviceLabel>& units) override;
    void attached(const DeviceLabel& unit, const protocol::InfoValues& values) override;
    void stageStarted(const DeviceLabel& unit, Stage stage, std::uint64_t count,
                      ProgressUnit unitOfCount) override;
    void progressed(const DeviceLabel& unit, Stage stage, std::uint64_t bytesDone) override;
    void stageEnded(const DeviceLabel& unit, Stage stage, StageEnd how) override;
    void deviceFinished(const DeviceOutcome& outcome) override;
    void retrying(const DeviceOutcome& failedAttempt, int nextAttempt) override;
    void auditLogFailed(const QString& why) override;
    void stopping(int signalNumber, bool again) override;
    void finished(const RunSummary& summary) override;

    // The live lines as they would be drawn now, `width` columns at most each.
    QStringList board(int width) const;

private:
    struct Row
    {
        DeviceLabel unit;
        std::optional<Stage> stage;
        std::uint64_t count = 0;
        std::uint64_t done = 0;
        QString last; // the last unit's result, with its time
    };
    Row& row(const DeviceLabel& unit);
    QString rowText(const Row& row) const;
    QString headerText() const;
    QString unitName(const DeviceLabel& unit) const;
    void changed();
    void say(const QString& text);
    void print(const QString& text);

    const Mode mode_;
    const StationOptions options_;
    std::FILE* err_;
    std::map<QString, Row> rows_; // by port
    int passed_ = 0;
    int failed_ = 0;
    QElapsedTimer clock_;
    TerminalBoard board_;
};
