// SPDX-FileCopyrightText: 2026 ZELMORA BootLoader developers
// SPDX-License-Identifier: Apache-2.0

#include "SystemError.h"

// systemErrorText() is the system's own: SystemErrorTextPosix.cpp, SystemErrorTextWindows.cpp.

QString trimmedSystemErrorText(int code)
{
    QString text = systemErrorText(code);
    while (!text.isEmpty()) {
        const QChar last = text.back();
        if (last == u' ' || last == u'.' || last.category() == QChar::Other_Control)
            text.chop(1);
        else
            break;
    }
    return text;
}
