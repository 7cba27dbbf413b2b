// SPDX-FileCopyrightText: 2026 ZELMORA BootLoader developers
// SPDX-License-Identifier: Apache-2.0

#include "ReportDescriptor.h"

#include <algorithm>
#include <array>
#include <cstddef>
#include <vector>

namespace {

enum class ItemType : std::uint8_t
{
    Main = 0,
    Global = 1,
    Local = 2,
    Reserved = 3
};

namespace mainTag {
constexpr std::uint8_t Input = 0x8;
constexpr std::uint8_t Output = 0x9;
} // namespace mainTag

namespace globalTag {
constexpr std::uint8_t ReportSize = 0x7;
constexpr std::uint8_t ReportId = 0x8;
constexpr std::uint8_t ReportCount = 0x9;
constexpr std::uint8_t Push = 0xA;
constexpr std::uint8_t Pop = 0xB;
} // namespace globalTag

constexpr std::uint8_t kLongItemPrefix = 0xFE;

// Report sizes saturate here, so that the ID byte still fits in the 16-bit length.
constexpr std::uint64_t kMaxReportBits = 8ull * 0xFFFE;

struct GlobalState
{
    std::uint32_t reportSize = 0;
    std::uint32_t reportCount = 0;
    std::uint8_t reportId = 0;
};

// Bits declared so far for each report ID of one kind (input or output).
class ReportTable
{
public:
    void add(std::uint8_t reportId, std::uint64_t bits)
    {
        std::uint64_t& total = bits_[reportId];
        total = bits > kMaxReportBits - total ? kMaxReportBits : total + bits;
        declared_[reportId] = true;
    }

    std::uint16_t longestWithId() const
    {
        std::uint64_t longest = 0;
        bool any = false;
        for (std::size_t id = 0; id < bits_.size(); ++id) {
            if (!declared_[id])
                continue;
            any = true;
            longest = std::max(longest, (bits_[id] + 7) / 8);
        }
        return any ? static_cast<std::uint16_t>(longest + 1) : 0;
    }

private:
    std::array<std::uint64_t, 256> bits_{};
    std::array<bool, 256> declared_{};
};

} // namespace

ParsedReportLengths parseReportDescriptor(std::span<const std::uint8_t> descriptor)
{
    GlobalState state;
    // Each Push takes a byte of the descriptor, so the stack never outgrows it.
    std::vector<GlobalState> stack;
    ReportTable inputs;
    ReportTable outputs;
    bool usesReportIds = false;

    std::size_t pos = 0;
    while (pos < descriptor.size()) {
        const std::uint8_t prefix = descriptor[pos];
        const std::size_t left = descriptor.size() - pos - 1;

        if (prefix == kLongItemPrefix) {
            // Long items carry nothing we count; their own size byte says how far to skip.
            if (left < 2)
                break;
            const std::size_t dataSize = descriptor[pos + 1];
            if (left - 2 < dataSize)
                break;
            pos += 3 + dataSize;
            continue;
        }

        const std::size_t sizeCode = prefix & 0x3u;
        const std::size_t dataSize = sizeCode == 3 ? 4 : sizeCode;
        if (left < dataSize)
            break;
        std::uint32_t data = 0;
        for (std::size_t i = 0; i < dataSize; ++i)
            data |= static_cast<std::uint32_t>(descriptor[pos + 1 + i]) << (8 * i);
        pos += 1 + dataSize;

        const auto type = static_cast<ItemType>((prefix >> 2) & 0x3u);
        const std::uint8_t tag = prefix >> 4;
        if (type == ItemType::Main) {
            const std::uint64_t bits = std::uint64_t{state.reportSize} * state.reportCount;
            if (tag == mainTag::Input)
                inputs.add(state.reportId, bits);
            else if (tag == mainTag::Output)
                outputs.add(state.reportId, bits);
        } else if (type == ItemType::Global) {
            switch (tag) {
            case globalTag::ReportSize:
                state.reportSize = data;
                break;
            case globalTag::ReportCount:
                state.reportCount = data;
                break;
            case globalTag::ReportId:
                state.reportId = static_cast<std::uint8_t>(data);
                usesReportIds = true;
                break;
            case globalTag::Push:
                stack.push_back(state);
                break;
            case globalTag::Pop:
                // An unmatched Pop is a descriptor fault; the state it would restore is unknown.
                if (!stack.empty()) {
                    state = stack.back();
                    stack.pop_back();
                }
                break;
            default:
                break;
            }
        }
    }

    return {inputs.longestWithId(), outputs.longestWithId(), usesReportIds};
}
