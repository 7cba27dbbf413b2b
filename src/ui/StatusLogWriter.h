// SPDX-FileCopyrightText: 2026 ZELMORA BootLoader developers
// SPDX-License-Identifier: Apache-2.0

#pragma once
// The window's observer of an operation: each stage's step line in the status log, ended by
// how the stage went, and the bar paced as it always was. The verification line and a failed
// write's line are not a stage's end: they need the run's result, and come from that.

#include "OperationResult.h"
#include "ProgressObserver.h"
#include "ProgressPacer.h"
#include "StatusLog.h"

class StatusLogWriter final : public ProgressObserver
{
public:
    StatusLogWriter(StatusLog& log, ProgressPacer& progress) : log_(log), progress_(progress) {}

    void stageStarted(Stage stage, std::uint64_t count, ProgressUnit unit) override;
    void advanced(Stage stage, std::uint64_t bytesDone) override;
    void stageEnded(Stage stage, StageEnd how) override;
    // The run is over: a write that failed gets its line, which stays the last word.
    void runEnded(const OperationResult& result);

private:
    StatusLog& log_;
    ProgressPacer& progress_;
};
