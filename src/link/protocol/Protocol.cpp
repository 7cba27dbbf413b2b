// SPDX-FileCopyrightText: 2026 ZELMORA BootLoader developers
// SPDX-License-Identifier: Apache-2.0

#include "Protocol.h"

#include <algorithm>
#include <cassert>

namespace protocol {

namespace {
// Reads a 24-bit little-endian value: bytes 00 20 01 give 0 + 256 * 32 + 65536 * 1 = 73,728. A
// byte past the end counts as 0, so a short payload still decodes.
std::uint32_t le24(std::span<const Byte> p, std::size_t at)
{
    auto byte = [&](std::size_t i) -> std::uint32_t { return i < p.size() ? p[i] : 0; };
    return byte(at) + 256u * byte(at + 1) + 65536u * byte(at + 2);
}
} // namespace

Report buildCommand(CommandCode code)
{
    // Zeroed first, so that bytes a command does not set go out as 0.
    Report r{};
    r[out::ReportId] = 0;
    r[out::Command] = static_cast<Byte>(code);
    return r;
}

// The header that reads and writes share. Both callers clamp `count` before the assert sees it;
// offset 0x1234 is stored as 0x34, then 0x12.
static Report buildData(CommandCode code, std::uint16_t offset, std::size_t count)
{
    assert(count <= kMaxChunk);
    Report r = buildCommand(code);
    r[out::OffsetLow] = static_cast<Byte>(offset & 0xFF);
    r[out::OffsetHigh] = static_cast<Byte>((offset >> 8) & 0xFF);
    r[out::Count] = static_cast<Byte>(count);
    return r;
}

Report buildWrite(std::uint16_t offset, std::span<const Byte> data)
{
    // 60 data bytes after the 5 header bytes fill the 65-byte report exactly; without the clamp
    // the copy would run past the array. Excess bytes are dropped.
    const std::size_t n = std::min(data.size(), kMaxChunk);
    Report r = buildData(CommandCode::CMD_Write, offset, n);
    std::copy_n(data.begin(), n, r.begin() + out::Data);
    return r;
}

Report buildRead(std::uint16_t offset, std::size_t count)
{
    return buildData(CommandCode::CMD_Read, offset, std::min(count, kMaxChunk));
}

std::optional<CommandCode> replyCode(std::span<const Byte> payload)
{
    if (payload.empty())
        return std::nullopt;
    const Byte code = payload[in::Code];
    // One range check is enough only while the four codes are contiguous.
    if (code >= 0x80 && code <= 0x83)
        return static_cast<CommandCode>(code);
    return std::nullopt;
}

InfoValues decodeInfo(std::span<const Byte> payload)
{
    return {le24(payload, in::ImageStart), le24(payload, in::ReadLength),
            le24(payload, in::VerifyEnd)};
}

// The result is a view into `payload`, valid only as long as the bytes behind it.
std::span<const Byte> readData(std::span<const Byte> payload, std::size_t count)
{
    if (payload.size() <= in::ReadData)
        return {};
    return payload.subspan(in::ReadData, std::min(count, payload.size() - in::ReadData));
}

// Reverses the builders. `count` stays as sent even when `data` is clipped, so it can be larger
// than `data.size()`; `data` points into `report`.
Request parseRequest(std::span<const Byte> report)
{
    auto byte = [&](std::size_t i) -> Byte { return i < report.size() ? report[i] : 0; };
    Request req;
    req.command = byte(out::Command);
    req.offset = static_cast<std::uint16_t>(byte(out::OffsetLow) | (byte(out::OffsetHigh) << 8));
    req.count = byte(out::Count);
    if (report.size() > out::Data)
        req.data = report.subspan(out::Data, std::min<std::size_t>(req.count,
                                                                   report.size() - out::Data));
    return req;
}

// Rounds up: 61 bytes give (61 + 59) / 60 = 2 chunks.
ChunkPlan::ChunkPlan(std::size_t total)
    : total_(total), chunks_(total == 0 ? 1 : (total + kMaxChunk - 1) / kMaxChunk)
{
    assert(total <= kMaxTransfer);
}

// `i` must be below `size()`, or the unsigned subtraction can wrap. For 130 bytes, chunk 2 starts
// at 120 and holds the last 10.
Chunk ChunkPlan::operator[](std::size_t i) const
{
    const std::size_t start = i * kMaxChunk;
    return {static_cast<std::uint16_t>(start), std::min(kMaxChunk, total_ - start)};
}

} // namespace protocol
