// SPDX-FileCopyrightText: 2026 ZELMORA BootLoader developers
// SPDX-License-Identifier: Apache-2.0

// A timerfd on CLOCK_MONOTONIC: readable from its expiry until it is set again.

#include "ReadySignal.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <stdexcept>
#include <string>

#include <sys/timerfd.h>
#include <time.h>
#include <unistd.h>

namespace {

timespec asTimespec(ReadySignal::Clock::time_point when)
{
    const auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(when.time_since_epoch());
    // A time of 0 would disarm the timer: anything before now means now.
    const long long total = std::max<long long>(ns.count(), 1);
    return {static_cast<time_t>(total / 1'000'000'000), static_cast<long>(total % 1'000'000'000)};
}

} // namespace

ReadySignal::ReadySignal() : handle_(::timerfd_create(CLOCK_MONOTONIC, TFD_CLOEXEC | TFD_NONBLOCK))
{
    static_assert(ReadySignal::Clock::is_steady);
    if (handle_ < 0)
        throw std::runtime_error(std::string("timerfd_create: ") + std::strerror(errno));
}

ReadySignal::~ReadySignal()
{
    ::close(int(handle_));
}

void ReadySignal::armAt(Clock::time_point when)
{
    // steady_clock is CLOCK_MONOTONIC on Linux, so its time points are the timer's own.
    // Setting the timer also forgets an expiry nobody read, so the descriptor is readable
    // exactly when the new time has come.
    itimerspec setting{};
    setting.it_value = asTimespec(when);
    ::timerfd_settime(int(handle_), TFD_TIMER_ABSTIME, &setting, nullptr);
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
    const itimerspec off{};
    ::timerfd_settime(int(handle_), 0, &off, nullptr);
}
