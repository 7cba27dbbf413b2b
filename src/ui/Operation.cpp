// SPDX-FileCopyrightText: 2026 ZELMORA BootLoader developers
// SPDX-License-Identifier: Apache-2.0

#include "Operation.h"

#include "SystemError.h"

QString texts::writeFailure(int error)
{
    return QStringLiteral("Błąd zapisu do USB: %1 (%2)")
        .arg(trimmedSystemErrorText(error), QString::number(error, 16).toUpper());
}
