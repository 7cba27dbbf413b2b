// SPDX-FileCopyrightText: 2026 ZELMORA BootLoader developers
// SPDX-License-Identifier: Apache-2.0

#include "DeviceIdentity.h"

namespace {
const QString kVornexModelCode = QStringLiteral("KX3");
const QString kVornexModel = QStringLiteral("Vornex 300");
} // namespace

QString deviceModel(const QString& serial)
{
    // left() returns a shorter serial whole, so it matches no code.
    return serial.left(3) == kVornexModelCode ? kVornexModel : QString();
}

QString bootloaderVersion(const QString& serial)
{
    // mid() past the end gives an empty string, so short serials need no check.
    return serial.mid(3, 1) + u'.' + serial.mid(4, 1);
}
