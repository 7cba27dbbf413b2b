// SPDX-FileCopyrightText: 2026 ZELMORA BootLoader developers
// SPDX-License-Identifier: Apache-2.0

// On Windows a file named after a device (CON, PRN, AUX, NUL, COM1-COM9, LPT1-LPT9), in any
// folder and with any extension, is that device: a read-out named "NUL.bin" after a unit's
// serial would go nowhere, one named "COM3.bin" to a serial port. Windows also drops a name's
// trailing dot, which could make two names one. Such a value gets a "_" in front, or for its
// last dot.

#include "ReservedFileNames.h"

#include <QStringList>

namespace {

bool isDeviceName(const QString& base)
{
    static const QStringList kDevices{QStringLiteral("CON"), QStringLiteral("PRN"),
                                      QStringLiteral("AUX"), QStringLiteral("NUL")};
    if (kDevices.contains(base, Qt::CaseInsensitive))
        return true;
    return base.size() == 4 &&
           (base.startsWith(QLatin1String("COM"), Qt::CaseInsensitive) ||
            base.startsWith(QLatin1String("LPT"), Qt::CaseInsensitive)) &&
           base[3] >= u'1' && base[3] <= u'9';
}

} // namespace

QString avoidReservedFileName(const QString& value)
{
    QString name = value;
    // The part before the first dot decides: "nul.bin" and "Nul.tar.gz" are NUL too.
    if (isDeviceName(name.section(u'.', 0, 0)))
        name.prepend(u'_');
    if (name.endsWith(u'.'))
        name.back() = u'_';
    return name;
}
