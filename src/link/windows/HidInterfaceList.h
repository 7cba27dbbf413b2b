// SPDX-FileCopyrightText: 2026 ZELMORA BootLoader developers
// SPDX-License-Identifier: Apache-2.0

#pragma once
// The HID class's device interfaces as SetupAPI lists them, and what Windows says of each
// device: its strings and ids (from the device itself, through hid.dll) and where it is
// plugged in (from the device tree). Only SetupAPI and hid.dll: cfgmgr32's interface list is
// not implemented everywhere the program runs (Wine).

#include "HidBackend.h"

#include <QString>

#include <cstdint>
#include <optional>
#include <vector>

namespace winhid {

struct HidInterface
{
    HidDeviceInfo info;
    std::uint16_t vendorId = 0;
    std::uint16_t productId = 0;
    bool idsKnown = false;
};

// Every present interface of the HID class, with the strings, ids, port path and appearance
// that Windows gives for it (empty where it gives none).
std::vector<HidInterface> listHidInterfaces();

// The report lengths of an open device, from its parsed report descriptor; nullopt when
// Windows does not give them.
std::optional<ReportLengths> reportLengthsOf(void* device);

} // namespace winhid
