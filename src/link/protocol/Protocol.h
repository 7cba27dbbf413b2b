// SPDX-FileCopyrightText: 2026 ZELMORA BootLoader developers
// SPDX-License-Identifier: Apache-2.0

#pragma once
// The bootloader's report protocol: every byte position and command code lives here and
// nowhere else. Pure C++: no Qt, no HID library.

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>

namespace protocol {

using Byte = std::uint8_t;

enum class CommandCode : Byte {
    CMD_Info = 0x80,
    CMD_Erase = 0x81,
    CMD_Write = 0x82,
    CMD_Read = 0x83,
};

// Output report: report ID byte, then a 64-byte payload.
inline constexpr std::size_t kReportSize = 65;
inline constexpr std::size_t kPayloadSize = kReportSize - 1;
using Report = std::array<Byte, kReportSize>;

namespace out {
inline constexpr std::size_t ReportId = 0;
inline constexpr std::size_t Command = 1;
inline constexpr std::size_t OffsetLow = 2;
inline constexpr std::size_t OffsetHigh = 3;
inline constexpr std::size_t Count = 4;
inline constexpr std::size_t Data = 5;
} // namespace out

// Input payload (report ID already stripped).
namespace in {
inline constexpr std::size_t Code = 0;
inline constexpr std::size_t ImageStart = 1;
inline constexpr std::size_t ReadLength = 4;
inline constexpr std::size_t VerifyEnd = 12;
inline constexpr std::size_t ReadData = 4;
} // namespace in

// A data command moves at most this many bytes.
inline constexpr std::size_t kMaxChunk = 60;
// The offset field is 16 bits; offsets rise in steps of kMaxChunk, so the last offset that
// fits is 65,520 and a transfer of more than 65,580 bytes would wrap to the start of memory.
inline constexpr std::size_t kMaxOffset = 0xFFFF;
inline constexpr std::size_t kMaxTransfer = (kMaxOffset / kMaxChunk) * kMaxChunk + kMaxChunk;
static_assert(kMaxTransfer == 65580);

Report buildCommand(CommandCode code);
Report buildWrite(std::uint16_t offset, std::span<const Byte> data); // data.size() <= kMaxChunk
Report buildRead(std::uint16_t offset, std::size_t count);           // count <= kMaxChunk

struct InfoValues
{
    std::uint32_t ImageStart = 0;
    std::uint32_t ReadLength = 0;
    std::uint32_t VerifyEnd = 0;
    friend bool operator==(const InfoValues&, const InfoValues&) = default;
};

// The reply code of an input payload, if it is one of the four known codes.
std::optional<CommandCode> replyCode(std::span<const Byte> payload);

// Decodes an info reply; the payload must hold at least in::VerifyEnd + 3 bytes (shorter
// ones are read as if padded with zeros).
InfoValues decodeInfo(std::span<const Byte> payload);

// Bytes 4 .. 3+n of a read reply; empty when the payload is too short for any of them.
std::span<const Byte> readData(std::span<const Byte> payload, std::size_t count);

// Request fields of an output report, as the device sees them.
struct Request
{
    Byte command = 0;
    std::uint16_t offset = 0;
    Byte count = 0;
    std::span<const Byte> data; // write data, clipped to the report
};
Request parseRequest(std::span<const Byte> report);

// One step of a chunked transfer: `count` bytes at protocol offset `offset`.
struct Chunk
{
    std::uint16_t offset = 0;
    std::size_t count = 0;
    friend bool operator==(const Chunk&, const Chunk&) = default;
};

// Chunks that cover `total` bytes; at least one chunk, which has count 0 when total is 0.
// total must not exceed kMaxTransfer.
class ChunkPlan
{
public:
    explicit ChunkPlan(std::size_t total);
    std::size_t size() const { return chunks_; }
    Chunk operator[](std::size_t i) const;

private:
    std::size_t total_;
    std::size_t chunks_;
};

} // namespace protocol
