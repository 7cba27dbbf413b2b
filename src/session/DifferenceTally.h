// SPDX-FileCopyrightText: 2026 ZELMORA BootLoader developers
// SPDX-License-Identifier: Apache-2.0

#pragma once
// Counts differing positions as a comparison meets them, in ascending order, and keeps the
// first one and the first kMaxRanges runs of them.

#include "OperationResult.h"

#include <cstdint>

class DifferenceTally
{
public:
    explicit DifferenceTally(std::size_t maxRanges = kMaxRanges) : maxRanges_(maxRanges) {}

    // `address` must be greater than every address noted before.
    void note(std::uint32_t address);
    // Puts the count, the first address and the ranges into `result`.
    void fill(OperationResult& result) const;

private:
    std::size_t maxRanges_;
    std::uint64_t count_ = 0;
    std::optional<std::uint32_t> first_;
    std::vector<DiffRange> ranges_;
    bool truncated_ = false;
    // The run the last noted address belongs to, kept or not.
    std::uint32_t runEnd_ = 0;
};
