// SPDX-FileCopyrightText: 2026 ZELMORA BootLoader developers
// SPDX-License-Identifier: Apache-2.0

#pragma once
// What a device node gives for free, for devices that live in memory: a handle that is ready
// (a descriptor that polls readable on Linux, a handle that is signalled on Windows) once an
// input report is due. The owner arms it for the time its next report is due
// (or now, when the device has gone and a read would say so) and disarms it when nothing waits,
// so the device's user waits in its own event loop, as on a real node, and nobody has to run a
// thread to hand the reports over. One implementation file per system
// (ReadySignalLinux.cpp: a timerfd; ReadySignalWindows.cpp: a manual-reset waitable timer).

#include <chrono>
#include <cstdint>
#include <optional>

class ReadySignal
{
public:
    using Clock = std::chrono::steady_clock;

    ReadySignal();
    ~ReadySignal();
    ReadySignal(const ReadySignal&) = delete;
    ReadySignal& operator=(const ReadySignal&) = delete;

    // Ready for what a device's read would find: the device gone (at once), the reply due
    // next (from its time on), or nothing (not ready), until the next call.
    void follow(bool gone, std::optional<Clock::time_point> nextDue);
    // The descriptor (Linux) or the HANDLE's value (Windows), as a ReadyHandle carries it.
    std::intptr_t native() const { return handle_; }

private:
    // Ready from `when` on (at once when it has passed).
    void armAt(Clock::time_point when);
    void disarm();

    std::intptr_t handle_;
};
