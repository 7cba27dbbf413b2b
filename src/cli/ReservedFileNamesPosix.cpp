// SPDX-FileCopyrightText: 2026 ZELMORA BootLoader developers
// SPDX-License-Identifier: Apache-2.0

// On POSIX systems only "/" and NUL are kept out of a name, and fileNameSafe keeps out both.

#include "ReservedFileNames.h"

QString avoidReservedFileName(const QString& value)
{
    return value;
}
