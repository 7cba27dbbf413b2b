// SPDX-FileCopyrightText: 2026 ZELMORA BootLoader developers
// SPDX-License-Identifier: Apache-2.0

#include "AccessRefusal.h"

QString accessRefusalLine(const SystemError& failure)
{
    if (failure.inUse())
        return QStringLiteral("Bootloader jest używany przez inny program.");
    QString line =
        QStringLiteral("Brak dostępu do bootloadera: %1.").arg(trimmedSystemErrorText(failure.code));
    // Only a refused permission is the rule's business; advising it for an unreadable
    // descriptor or a vanished node would send the user after the wrong cause.
    if (failure.accessDenied()) {
        const QString rule = QLatin1String(kUdevRuleFile);
        line += QStringLiteral(" Zainstaluj regułę udev %1 dołączoną do programu; bez pakietu "
                               "programu, jako root: cp %1 /etc/udev/rules.d/ && udevadm control "
                               "--reload-rules && udevadm trigger")
                    .arg(rule);
    }
    return line;
}
