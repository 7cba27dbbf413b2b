// SPDX-FileCopyrightText: 2026 ZELMORA BootLoader developers
// SPDX-License-Identifier: Apache-2.0

#pragma once
// Keeps the thread of a running operation responsive (a window's paints and clicks, a release
// or an end of the program queued for a session): processes pending events after a unit of
// work, but at most once every few milliseconds, so a byte loop does not spend its time asking
// an empty queue.

#include <chrono>

class EventPump
{
public:
    explicit EventPump(std::chrono::microseconds interval = std::chrono::milliseconds(2))
        : interval_(interval)
    {
    }
    void pump();
    // Processes whatever is pending now, whenever it was done last.
    void pumpNow();
    // Events were processed elsewhere just now (a reply's wait sleeps in the event loop):
    // the next look finds nothing left to do and waits for the interval again.
    void processedElsewhere() { processedElsewhere_ = true; }

    // Reading the clock costs more than a byte's work: after a look at it, this many units
    // more go by before the next look. The first unit ever looks at once.
    static constexpr int kUnitsBetweenLooks = 31;

private:
    std::chrono::microseconds interval_;
    std::chrono::steady_clock::time_point last_{};
    int unlooked_ = 0;
    bool processedElsewhere_ = false;
};
