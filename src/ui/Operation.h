// SPDX-FileCopyrightText: 2026 ZELMORA BootLoader developers
// SPDX-License-Identifier: Apache-2.0

#pragma once
// What the erase and programming buttons share: the link, the log, the progress bar, and the
// texts that end a step. The texts keep their spelling and blanks exactly as the users know
// them, typos included: do not "fix" them.

#include "BootLoaderLink.h"
#include "EventPump.h"
#include "ProgressPacer.h"
#include "StatusLog.h"

namespace texts {
inline const QString Done = QStringLiteral("Zakończono.");
inline const QString NoReply = QStringLiteral("Brak odpowiedzi urządzenia.");
inline const QString Detached = QStringLiteral("Urządzenie zostało odłączone.");
inline const QString NoBootloader =
    QStringLiteral("Brak bootloadera.Urządzenie niepodłączone lub nie działa.");
inline const QString EraseStep = QStringLiteral("Kasowanie pamięci...       ");
inline const QString WriteStep = QStringLiteral("Programowanie...             ");
inline const QString ReadStep = QStringLiteral("Odczyt...                          ");
inline const QString VerifyStep = QStringLiteral("Weryfikacja...                  ");
// The line of a write the system refused, with its reason and code.
QString writeFailure(int error);
} // namespace texts

struct OperationContext
{
    BootLoaderLink& link;
    StatusLog& log;
    ProgressPacer& progress;
    EventPump& events;
    // Watches every stage besides the status log, when a benchmark or a test sets one.
    ProgressObserver* watcher = nullptr;
};
