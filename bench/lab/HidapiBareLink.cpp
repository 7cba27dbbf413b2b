// SPDX-FileCopyrightText: 2026 ZELMORA BootLoader developers
// SPDX-License-Identifier: Apache-2.0

#include "HidapiBareLink.h"

#include "BenchSupport.h"

#include <hidapi.h>

#include <algorithm>

HidapiBareLink::HidapiBareLink(const QString& path, std::chrono::milliseconds replyTimeout)
    : replyTimeout_(replyTimeout)
{
    device_ = hid_open_path(path.toLocal8Bit().constData());
    if (!device_)
        bench::fail("hidapi cannot open " + path.toStdString());
    readReplies_.reserve(protocol::ChunkPlan(protocol::kMaxTransfer).size());
}

HidapiBareLink::~HidapiBareLink()
{
    hid_close(device_);
}

Exchange HidapiBareLink::SendReport(const protocol::Report& report, ReplyFlag flag)
{
    // Byte 0 is the report ID 0, which the kernel drops for a device without numbered reports.
    if (hid_write(device_, report.data(), report.size()) != int(report.size()))
        return Exchange::WriteFailed;
    if (flag == ReplyFlag::None)
        return Exchange::Sent;
    std::array<std::uint8_t, protocol::kPayloadSize> reply{};
    const int got = hid_read_timeout(device_, reply.data(), reply.size(), int(replyTimeout_.count()));
    if (got <= 0)
        return Exchange::TimedOut;
    // Only the reply the bootloader gives to this command belongs here: anything else would
    // make the floor a loop that does not do the run's work.
    if (reply[protocol::in::Code] != report[protocol::out::Command])
        bench::fail("the bare loop got a reply to another command");
    if (flag == ReplyFlag::Read)
        readReplies_.push_back(reply);
    return Exchange::Answered;
}

std::vector<std::uint8_t> HidapiBareLink::readBack(std::size_t total) const
{
    const protocol::ChunkPlan plan(total);
    std::vector<std::uint8_t> bytes;
    bytes.reserve(total);
    for (std::size_t i = 0; i < std::min(plan.size(), readReplies_.size()); ++i) {
        const auto data = protocol::readData(readReplies_[i], plan[i].count);
        bytes.insert(bytes.end(), data.begin(), data.end());
    }
    return bytes;
}
