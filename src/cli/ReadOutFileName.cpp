// SPDX-FileCopyrightText: 2026 ZELMORA BootLoader developers
// SPDX-License-Identifier: Apache-2.0

#include "ReadOutFileName.h"

#include "CommandLine.h"
#include "ReservedFileNames.h"

namespace {

bool allowed(QChar c)
{
    return (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z') || (c >= u'0' && c <= u'9') ||
           c == u'-' || c == u'_' || c == u'.' || c == u'+';
}

} // namespace

QString fileNameSafe(const QString& value)
{
    QString safe;
    safe.reserve(value.size());
    for (const QChar c : value)
        safe += allowed(c) ? c : u'_';
    // Dots are kept for port paths ("1-1.2"), but never two in a row and never first: that
    // would make "..", or a hidden file out of an empty prefix.
    for (qsizetype i = 0; i < safe.size(); ++i) {
        if (safe[i] == u'.' && (i == 0 || safe[i - 1] == u'.'))
            safe[i] = u'_';
    }
    if (safe.isEmpty())
        safe = QStringLiteral("_");
    return avoidReservedFileName(safe);
}

QString readOutFileName(const QString& pattern, const QString& port, const QString& serial)
{
    QString name = pattern;
    name.replace(kPortPlaceholder, fileNameSafe(port));
    name.replace(kSerialPlaceholder, fileNameSafe(serial));
    return name;
}
