// SPDX-FileCopyrightText: 2026 ZELMORA BootLoader developers
// SPDX-License-Identifier: Apache-2.0

// A manual-reset waitable timer: signalled from its due time until it is set again, which a
// waiting notifier sees as readiness for as long as it lasts (a readable timerfd on Linux).
// Setting the timer also makes it unsignalled, so every call states readiness afresh.

#include "ReadySignal.h"

#include <stdexcept>
#include <string>

#include <windows.h>

namespace {

HANDLE timerOf(std::intptr_t native)
{
    return reinterpret_cast<HANDLE>(native);
}

// Due times in 100-nanosecond units: positive ones are absolute (system time), negative ones
// relative to now.
constexpr LONGLONG kAlreadyPassed = 1; // 1601: signalled at once
constexpr LONGLONG kUnitsPerSecond = 10'000'000;
// Disarming is setting it far enough off that nothing waits that long.
constexpr LONGLONG kNever = -LONGLONG(365) * 24 * 3600 * kUnitsPerSecond;

void setTimer(std::intptr_t native, LONGLONG due)
{
    LARGE_INTEGER when;
    when.QuadPart = due;
    SetWaitableTimer(timerOf(native), &when, 0, nullptr, nullptr, FALSE);
}

} // namespace

ReadySignal::ReadySignal()
    : handle_(reinterpret_cast<std::intptr_t>(CreateWaitableTimerW(nullptr, TRUE, nullptr)))
{
    static_assert(ReadySignal::Clock::is_steady);
    if (handle_ == 0)
        throw std::runtime_error("CreateWaitableTimer: error " + std::to_string(GetLastError()));
}

ReadySignal::~ReadySignal()
{
    CloseHandle(timerOf(handle_));
}

void ReadySignal::armAt(Clock::time_point when)
{
    // The timer keeps the system's time, not steady_clock's, so a due time is handed over as
    // the time left until it; one that has come is handed over as long past.
    const auto left = std::chrono::duration_cast<std::chrono::nanoseconds>(when - Clock::now());
    const LONGLONG units = left.count() / 100;
    setTimer(handle_, units <= 0 ? kAlreadyPassed : -units);
}

void ReadySignal::follow(bool gone, std::optional<Clock::time_point> nextDue)
{
    if (gone)
        armAt(Clock::time_point{});
    else if (nextDue)
        armAt(*nextDue);
    else
        disarm();
}

void ReadySignal::disarm()
{
    setTimer(handle_, kNever);
}
