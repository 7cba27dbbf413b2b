// SPDX-FileCopyrightText: 2026 ZELMORA BootLoader developers
// SPDX-License-Identifier: Apache-2.0

#include "SystemError.h"

#include <cstring>

QString systemErrorText(int code)
{
    char buffer[256] = {};
    // GNU strerror_r may return a static string instead of filling the buffer.
    const char* text = strerror_r(code, buffer, sizeof buffer);
    return QString::fromLocal8Bit(text);
}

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
