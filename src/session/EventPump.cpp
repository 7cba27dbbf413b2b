// SPDX-FileCopyrightText: 2026 ZELMORA BootLoader developers
// SPDX-License-Identifier: Apache-2.0

#include "EventPump.h"

#include <QCoreApplication>

#include <utility>

// pump() reads the clock on one call in 32 and goes on to pumpNow() only once the interval has
// passed.
void EventPump::pump()
{
    if (unlooked_ > 0) {
        --unlooked_;
        return;
    }
    unlooked_ = kUnitsBetweenLooks;
    const auto now = std::chrono::steady_clock::now();
    if (std::exchange(processedElsewhere_, false))
        last_ = now;
    else if (now - last_ >= interval_)
        pumpNow();
}

void EventPump::pumpNow()
{
    QCoreApplication::processEvents(QEventLoop::AllEvents);
    // Read afresh, so that time spent in event handlers does not count towards the interval.
    last_ = std::chrono::steady_clock::now();
}
