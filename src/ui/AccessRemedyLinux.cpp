// SPDX-FileCopyrightText: 2026 ZELMORA BootLoader developers
// SPDX-License-Identifier: Apache-2.0

// On Linux the udev rule gives the user at the seat access to the bootloader's node; the
// package installs it, anyone else copies it by hand.

#include "AccessRefusal.h"

namespace {
constexpr char kUdevRuleFile[] = "70-zelmora-bootloader.rules";
} // namespace

QString noAccessRemedy()
{
    return QStringLiteral("Zainstaluj regułę udev %1 dołączoną do programu; bez pakietu "
                          "programu, jako root: cp %1 /etc/udev/rules.d/ && udevadm control "
                          "--reload-rules && udevadm trigger")
        .arg(QLatin1String(kUdevRuleFile));
}
