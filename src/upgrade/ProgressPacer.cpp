#include "ProgressPacer.h"

void ProgressPacer::ProgressStart(std::uint64_t count, ProgressUnit unit)
{
    bar_.setMinimum(0);
    bar_.setValue(0);
    ProgressCount = 0;
    if (count <= 100) {
        bar_.setMaximum(int(count));
        ProgressDivisor = 1;
        return;
    }
    bar_.setMaximum(100);
    // A report carries 60 bytes; below 6000 bytes the divisor is 0 and every report steps.
    ProgressDivisor = unit == ProgressUnit::Byte ? count / 100 : (count / 60) / 100;
}

void ProgressPacer::ProgressTick()
{
    ++ProgressCount;
    if (ProgressCount < ProgressDivisor)
        return;
    ProgressCount = 0;
    if (bar_.value() < bar_.maximum())
        bar_.setValue(bar_.value() + 1);
}
