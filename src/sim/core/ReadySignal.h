// SPDX-FileCopyrightText: 2026 ZELMORA BootLoader developers
// SPDX-License-Identifier: Apache-2.0

#pragma once
// What a device node gives for free, for devices that live in memory: a descriptor that polls
// readable once an input report is due. The owner arms it for the time its next report is due
// (or now, when the device has gone and a read would say so) and disarms it when nothing waits,
// so the device's user waits in its own event loop, as on a real node, and nobody has to run a
// thread to hand the reports over.

#include <chrono>
#include <optional>

class ReadySignal
{
public:
    using Clock = std::chrono::steady_clock;

    ReadySignal();
    ~ReadySignal();
    ReadySignal(const ReadySignal&) = delete;
    ReadySignal& operator=(const ReadySignal&) = delete;

    // Readable for what a device's read would find: the device gone (at once), the reply
    // due next (from its time on), or nothing (not readable), until the next call.
    void follow(bool gone, std::optional<Clock::time_point> nextDue);
    int descriptor() const { return fd_; }

private:
    // Readable from `when` on (at once when it has passed).
    void armAt(Clock::time_point when);
    void disarm();

    int fd_;
};
