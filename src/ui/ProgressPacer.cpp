// SPDX-FileCopyrightText: 2026 ZELMORA BootLoader developers
// SPDX-License-Identifier: Apache-2.0

#include "ProgressPacer.h"

#include <algorithm>

ProgressPacer::ProgressPacer(QProgressBar& bar) : bar_(bar), maximum_(bar.maximum())
{
    frame_.setSingleShot(true);
    frame_.setTimerType(Qt::PreciseTimer);
    QObject::connect(&frame_, &QTimer::timeout, &bar_, [this] { endHold(); });
}

void ProgressPacer::ProgressStart(std::uint64_t count, ProgressUnit unit)
{
    bar_.setMinimum(0);
    setBarValue(0);
    ProgressCount = 0;
    if (count <= 100) {
        setMaximum(int(count));
        ProgressDivisor = 1;
        return;
    }
    setMaximum(100);
    // A report carries 60 bytes; below 6000 bytes the divisor is 0 and every report steps.
    ProgressDivisor = unit == ProgressUnit::Byte ? count / 100 : (count / 60) / 100;
}

void ProgressPacer::ProgressTick()
{
    ++ProgressCount;
    if (ProgressCount < ProgressDivisor)
        return;
    ProgressCount = 0;
    if (bar_.value() < maximum_)
        setBarValue(bar_.value() + 1);
}

void ProgressPacer::setMaximum(int maximum)
{
    maximum_ = maximum;
    // QProgressBar draws a range of 0..0 as a busy indicator that animates for as long as it
    // stays so, even after the run. A phase with nothing to count shows an empty, still bar.
    bar_.setMaximum(std::max(maximum, 1));
}

void ProgressPacer::setBarValue(int value)
{
    using namespace std::chrono;
    if (!holding_ && lastPicture_.isValid()) {
        const milliseconds since(lastPicture_.elapsed());
        if (since < kFrame) {
            holding_ = true;
            bar_.setUpdatesEnabled(false);
            frame_.start(kFrame - since);
        }
    }
    bar_.setValue(value);
    if (!holding_)
        lastPicture_.start();
}

void ProgressPacer::endHold()
{
    holding_ = false;
    // Enabling updates again asks for one picture of the bar as it stands now.
    bar_.setUpdatesEnabled(true);
    lastPicture_.start();
}
