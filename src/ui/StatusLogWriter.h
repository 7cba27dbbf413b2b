#pragma once
// The window's observer of an operation: each stage's step line in the status log, ended by
// how the stage went, and the bar paced as it always was. The verification line is not a
// stage's end: it needs the run's result, and the caller writes it from that.

#include "DeviceSession.h"
#include "ProgressPacer.h"
#include "StatusLog.h"

class StatusLogWriter final : public ProgressObserver
{
public:
    StatusLogWriter(StatusLog& log, ProgressPacer& progress, const DeviceSession& session)
        : log_(log), progress_(progress), session_(session)
    {
    }

    void stageStarted(Stage stage, std::uint64_t count, ProgressUnit unit) override;
    void advanced(Stage stage, std::uint64_t bytesDone) override;
    void stageEnded(Stage stage, StageEnd how) override;

private:
    StatusLog& log_;
    ProgressPacer& progress_;
    const DeviceSession& session_;
};
