// SPDX-FileCopyrightText: 2026 ZELMORA BootLoader developers
// SPDX-License-Identifier: Apache-2.0

#pragma once
// The device side of the bootloader protocol: replies = handle(request), over an in-memory
// flash addressed in image positions. Pure C++ so that every transport (the virtual HID
// backend, a USB gadget) plays the same device.

#include "Protocol.h"

#include <cstdint>
#include <optional>
#include <vector>

class BootloaderCore
{
public:
    using Payload = std::vector<std::uint8_t>; // an input report's payload, 64 bytes

    explicit BootloaderCore(protocol::InfoValues info = {}, std::size_t flashSize = 0x20000);

    // The reply to one output report (byte 0 = report ID), or none for an unknown command.
    std::optional<Payload> handle(std::span<const std::uint8_t> report);

    const protocol::InfoValues& info() const { return info_; }
    void setInfo(const protocol::InfoValues& info) { info_ = info; }
    const std::vector<std::uint8_t>& flash() const { return flash_; }
    std::vector<std::uint8_t>& flash() { return flash_; }
    // Writes that would land outside the flash; a correct host never causes one.
    std::size_t outOfRangeWrites() const { return outOfRangeWrites_; }
    std::size_t eraseCount() const { return eraseCount_; }

    static constexpr std::uint8_t kErased = 0xFF;

private:
    protocol::InfoValues info_;
    std::vector<std::uint8_t> flash_;
    std::size_t outOfRangeWrites_ = 0;
    std::size_t eraseCount_ = 0;
};
