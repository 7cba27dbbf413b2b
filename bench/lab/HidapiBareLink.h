// SPDX-FileCopyrightText: 2026 ZELMORA BootLoader developers
// SPDX-License-Identifier: Apache-2.0

#pragma once
// The floor the lab benchmark holds the program against: hidapi alone on the bootloader's
// hidraw node, each report written and its reply read on the calling thread, with no read
// thread, event loop or session in between. It has the SendReport of a link, so that
// bench::sendBareExchange drives it with the same reports a programming run sends.

#include "Exchange.h"
#include "Protocol.h"

#include <QString>

#include <array>
#include <chrono>
#include <cstdint>
#include <span>
#include <vector>

struct hid_device_;

class HidapiBareLink
{
public:
    // Opens the node; a node that cannot be opened ends the benchmark.
    HidapiBareLink(const QString& path, std::chrono::milliseconds replyTimeout);
    ~HidapiBareLink();
    HidapiBareLink(const HidapiBareLink&) = delete;
    HidapiBareLink& operator=(const HidapiBareLink&) = delete;

    // Answered when the reply came within the timeout; a reply to another command ends the
    // benchmark.
    Exchange SendReport(const protocol::Report& report, ReplyFlag flag);

    // The data of the read replies in the order they came, `total` bytes in chunks of the
    // protocol's plan: what the device's memory held, for the check after the run.
    std::vector<std::uint8_t> readBack(std::size_t total) const;

private:
    hid_device_* device_ = nullptr;
    std::chrono::milliseconds replyTimeout_;
    // Kept whole during the run and taken apart only afterwards, so that the loop does
    // nothing but write and read.
    std::vector<std::array<std::uint8_t, protocol::kPayloadSize>> readReplies_;
};
