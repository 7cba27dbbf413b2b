// SPDX-FileCopyrightText: 2026 ZELMORA BootLoader developers
// SPDX-License-Identifier: Apache-2.0

#include "BootloaderCore.h"

#include <algorithm>

using namespace protocol;

BootloaderCore::BootloaderCore(InfoValues info, std::size_t flashSize)
    : info_(info), flash_(flashSize, kErased)
{
}

// Stores the low 24 bits, lowest byte first: 0x012345 becomes 45 23 01. Higher bits are dropped.
static void put24(BootloaderCore::Payload& p, std::size_t at, std::uint32_t value)
{
    p[at] = value & 0xFF;
    p[at + 1] = (value >> 8) & 0xFF;
    p[at + 2] = (value >> 16) & 0xFF;
}

std::optional<BootloaderCore::Payload> BootloaderCore::handle(std::span<const std::uint8_t> report)
{
    const Request req = parseRequest(report);
    // Starts as zeros with the command echoed, which is already the whole answer to an erase or a
    // write.
    Payload reply(kPayloadSize, 0);
    reply[in::Code] = req.command;
    switch (req.command) {
    case static_cast<std::uint8_t>(CommandCode::CMD_Info):
        put24(reply, in::ImageStart, info_.ImageStart);
        put24(reply, in::ReadLength, info_.ReadLength);
        put24(reply, in::VerifyEnd, info_.VerifyEnd);
        return reply;
    case static_cast<std::uint8_t>(CommandCode::CMD_Erase):
        // Erases the whole flash, whatever else the request holds.
        std::fill(flash_.begin(), flash_.end(), kErased);
        ++eraseCount_;
        return reply;
    case static_cast<std::uint8_t>(CommandCode::CMD_Write): {
        // A write at offset k lands at image position ImageStart + k.
        const std::size_t at = std::size_t(info_.ImageStart) + req.offset;
        for (std::size_t i = 0; i < req.data.size(); ++i) {
            // Checked byte by byte: four bytes written two short of the end store two and add two
            // to the count. The host still gets a normal reply.
            if (at + i < flash_.size())
                flash_[at + i] = req.data[i];
            else
                ++outOfRangeWrites_;
        }
        return reply;
    }
    case static_cast<std::uint8_t>(CommandCode::CMD_Read): {
        // A read at offset k returns image position k.
        const std::size_t n = std::min<std::size_t>(req.count, kPayloadSize - in::ReadData);
        for (std::size_t i = 0; i < n; ++i) {
            const std::size_t at = std::size_t(req.offset) + i;
            // Positions past the flash read as erased and are not counted.
            reply[in::ReadData + i] = at < flash_.size() ? flash_[at] : kErased;
        }
        return reply;
    }
    default:
        return std::nullopt;
    }
}
