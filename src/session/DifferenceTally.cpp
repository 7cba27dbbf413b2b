// SPDX-FileCopyrightText: 2026 ZELMORA BootLoader developers
// SPDX-License-Identifier: Apache-2.0

#include "DifferenceTally.h"

void DifferenceTally::note(std::uint32_t address)
{
    ++count_;
    if (!first_)
        first_ = address;
    const bool continuesRun = count_ > 1 && address == runEnd_;
    runEnd_ = address + 1;
    if (continuesRun) {
        // Only the last kept run can still grow; a run past the cap is only counted.
        if (!truncated_ && !ranges_.empty())
            ++ranges_.back().length;
        return;
    }
    if (ranges_.size() < maxRanges_)
        ranges_.push_back({address, 1});
    else
        truncated_ = true;
}

void DifferenceTally::fill(OperationResult& result) const
{
    result.differingBytes = count_;
    result.firstDifference = first_;
    result.ranges = ranges_;
    result.rangesTruncated = truncated_;
}
