// SPDX-FileCopyrightText: 2026 ZELMORA BootLoader developers
// SPDX-License-Identifier: Apache-2.0

#pragma once
// Report lengths from a HID report descriptor, counted the way the Windows HID stack counts
// them, so that the rest of the program sees the same numbers on every system. Pure C++: no
// Qt, no HID library.

#include <cstdint>
#include <span>

struct ParsedReportLengths
{
    // The longest report of each kind in bytes, plus one byte for the report ID. The ID byte
    // is counted even when the device uses no report IDs; 0 when the device has no report of
    // that kind.
    std::uint16_t input = 0;
    std::uint16_t output = 0;
    bool usesReportIds = false;
    friend bool operator==(const ParsedReportLengths&, const ParsedReportLengths&) = default;
};

// Never reads outside `descriptor`: a truncated or malformed descriptor gives what was parsed
// up to the first item that does not fit.
ParsedReportLengths parseReportDescriptor(std::span<const std::uint8_t> descriptor);
