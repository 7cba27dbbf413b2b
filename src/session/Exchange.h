// SPDX-FileCopyrightText: 2026 ZELMORA BootLoader developers
// SPDX-License-Identifier: Apache-2.0

#pragma once
// One command exchange with a bootloader: which reply flag it waits for, and how it ended.
// Shared by every holder of an exchange, so that callers read the same values everywhere.

#include "SystemError.h"

#include <optional>

enum class ReplyFlag { None, Info, Erase, Write, Read };

// How a SendReport ended; a failed write carries the system's reason. Callers that only fire
// and wait may ignore it. It reads as its end: `exchange == Exchange::Answered`, or a switch.
class Exchange
{
public:
    enum End {
        Answered,    // the reply flag turned to 1
        Sent,        // written, no reply was asked for
        NoDevice,    // nothing attached: nothing written
        WriteFailed, // the write failed: see writeError()
        TimedOut,    // no reply within the timeout
        Released,    // the device was released while waiting: no reply can come any more
        Terminating, // the application is closing
    };

    Exchange(End end) : end_(end) {}
    // A write that failed.
    explicit Exchange(const SystemError& error) : end_(WriteFailed), writeError_(error) {}

    operator End() const { return end_; }
    End end() const { return end_; }
    const std::optional<SystemError>& writeError() const { return writeError_; }

private:
    End end_;
    std::optional<SystemError> writeError_;
};
