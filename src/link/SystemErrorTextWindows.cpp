// SPDX-FileCopyrightText: 2026 ZELMORA BootLoader developers
// SPDX-License-Identifier: Apache-2.0

// The words for an errno code on Windows: the C runtime's, which are the C library's words on
// Linux for the codes the program meets ("Permission denied", "Input/output error"), so a
// message reads the same on both systems. Windows' own codes become errno codes where they
// arise (windowsErrorToErrno).

#include "SystemError.h"

#include <cstring>

QString systemErrorText(int code)
{
    char buffer[256] = {};
    if (strerror_s(buffer, sizeof buffer, code) != 0)
        return QStringLiteral("error %1").arg(code);
    return QString::fromLocal8Bit(buffer);
}
