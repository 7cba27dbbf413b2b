// SPDX-FileCopyrightText: 2026 ZELMORA BootLoader developers
// SPDX-License-Identifier: Apache-2.0

#pragma once
// Which devices a front end adopts as bootloaders: by their product and manufacturer strings,
// and where a front end names them, by serial number or USB port path.

#include "HidBackend.h"

#include <QString>
#include <QStringList>

struct DeviceSelector
{
    QString product = QStringLiteral("BOOTLOADER");
    QString manufacturer = QStringLiteral("ZELMORA");
    // Empty lists mean any. With entries in either, a bootloader matches when its serial is
    // among `serials` or its port among `ports`: a bench may name some devices one way and
    // others the other.
    QStringList serials;
    QStringList ports;

    bool isBootloader(const HidDeviceInfo& info) const;
    bool matches(const HidDeviceInfo& info) const;
};
