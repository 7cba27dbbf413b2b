// SPDX-FileCopyrightText: 2026 ZELMORA BootLoader developers
// SPDX-License-Identifier: Apache-2.0

#pragma once
// Takes a fuzzer's bytes as a stream of small numbers; past the end every read gives 0, so
// any input, however short, describes a complete case.

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

class FuzzInput
{
public:
    FuzzInput(const std::uint8_t* data, std::size_t size) : data_(data, size) {}

    bool empty() const { return pos_ >= data_.size(); }
    std::size_t left() const { return empty() ? 0 : data_.size() - pos_; }

    std::uint8_t u8() { return pos_ < data_.size() ? data_[pos_++] : 0; }
    std::uint16_t u16()
    {
        const std::uint16_t low = u8();
        return std::uint16_t(low | (u8() << 8));
    }
    std::uint32_t u24()
    {
        const std::uint32_t low = u16();
        return low | (std::uint32_t(u8()) << 16);
    }
    std::vector<std::uint8_t> bytes(std::size_t n)
    {
        std::vector<std::uint8_t> out;
        out.reserve(n);
        for (std::size_t i = 0; i < n && !empty(); ++i)
            out.push_back(u8());
        return out;
    }

private:
    std::span<const std::uint8_t> data_;
    std::size_t pos_ = 0;
};
