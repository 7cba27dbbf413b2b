// SPDX-FileCopyrightText: 2026 ZELMORA BootLoader developers
// SPDX-License-Identifier: Apache-2.0

#include "DeviceSelector.h"

bool DeviceSelector::isBootloader(const HidDeviceInfo& info) const
{
    return info.product == product && info.manufacturer == manufacturer;
}

bool DeviceSelector::matches(const HidDeviceInfo& info) const
{
    if (!isBootloader(info))
        return false;
    if (serials.isEmpty() && ports.isEmpty())
        return true;
    // A port is named only where the system gave one: an empty port never matches.
    return serials.contains(info.serial) || (!info.port.isEmpty() && ports.contains(info.port));
}
