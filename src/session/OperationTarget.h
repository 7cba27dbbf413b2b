// SPDX-FileCopyrightText: 2026 ZELMORA BootLoader developers
// SPDX-License-Identifier: Apache-2.0

#pragma once
// What an operation needs of the session it runs on: the device values, one exchange at a
// time, the last read reply, and the signs that it has to stop. The session provides it, so
// that a run sees nothing else of the session's state.

#include "Exchange.h"
#include "Protocol.h"

#include <cstdint>
#include <span>

class OperationTarget
{
public:
    virtual bool hasInfo() const = 0;
    virtual protocol::InfoValues values() const = 0;
    virtual bool attached() const = 0;
    // Changes whenever the device is let go: a run started before notices it.
    virtual std::uint64_t attachment() const = 0;
    virtual Exchange SendReport(const protocol::Report& report, ReplyFlag flag) = 0;
    // The payload of the last read reply, kept on its own: an info report may have come after
    // it.
    virtual std::span<const std::uint8_t> readReply() const = 0;
    // Cancelled, or the program is ending.
    virtual bool stopRequested() const = 0;
    // After each unit of work: lets pending events in (a window's paints and clicks, a release
    // or an end of the program queued for the session), now and then.
    virtual void pumpEvents() = 0;

protected:
    ~OperationTarget() = default;
};
