// SPDX-FileCopyrightText: 2026 ZELMORA BootLoader developers
// SPDX-License-Identifier: Apache-2.0

// What stopped the station, on a POSIX system: the signal's own name.

#include "Wording.h"

#include <csignal>

QString Wording::signal(int signalNumber)
{
    return signalNumber == SIGTERM ? QStringLiteral("SIGTERM") : QStringLiteral("SIGINT");
}
