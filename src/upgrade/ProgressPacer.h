#pragma once
// Turns the ticks of a phase (one per byte or per report) into at most 100 steps of the bar.

#include <QProgressBar>

#include <cstdint>

enum class ProgressUnit { Byte, Report };

class ProgressPacer
{
public:
    explicit ProgressPacer(QProgressBar& bar) : bar_(bar) {}

    void ProgressStart(std::uint64_t count, ProgressUnit unit);
    void ProgressTick();
    // Puts the bar back at its start; its range stays.
    void ProgressReset() { bar_.setValue(bar_.minimum()); }

    std::uint64_t ProgressCount = 0;
    std::uint64_t ProgressDivisor = 1;

private:
    QProgressBar& bar_;
};
