// SPDX-FileCopyrightText: 2026 ZELMORA BootLoader developers
// SPDX-License-Identifier: Apache-2.0

#include "AccessRefusal.h"

QString accessRefusalLine(const SystemError& failure)
{
    if (failure.inUse())
        return QStringLiteral("Bootloader jest używany przez inny program.");
    QString line = QStringLiteral("Brak dostępu do bootloadera: %1.")
                       .arg(trimmedSystemErrorText(failure.code));
    // Only a refused permission is the remedy's business; advising it for an unreadable
    // descriptor or a vanished node would send the user after the wrong cause.
    if (failure.accessDenied())
        line += u' ' + noAccessRemedy();
    return line;
}
