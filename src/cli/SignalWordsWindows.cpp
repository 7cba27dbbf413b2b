// SPDX-FileCopyrightText: 2026 ZELMORA BootLoader developers
// SPDX-License-Identifier: Apache-2.0

// What stopped the station, on Windows: the console's control events, as its users know them.
// The watcher hands them over as SIGINT (Ctrl-C), SIGBREAK (Ctrl-Break) and SIGTERM (the console
// closed, the user logging off, the system shutting down).

#include "Wording.h"

#include <csignal>

QString Wording::signal(int signalNumber)
{
    switch (signalNumber) {
    case SIGINT:
        return QStringLiteral("Ctrl-C");
    case SIGBREAK:
        return QStringLiteral("Ctrl-Break");
    default:
        // Seldom read by anyone (the console is going away), and like the signals' names on
        // Linux, not translated.
        return QStringLiteral("Console closed");
    }
}
