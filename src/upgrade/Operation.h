#pragma once
// What the erase and programming operations share: the link, the log, the progress bar and
// the texts that end a step.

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
} // namespace texts

struct OperationContext
{
    BootLoaderLink& link;
    StatusLog& log;
    ProgressPacer& progress;
    EventPump& events;
};

// Sends the erase command and waits for its reply.
Exchange EraseMemory(BootLoaderLink& link);

// True when the exchange was answered; otherwise says in the log why the step stopped.
bool exchangeSucceeded(StatusLog& log, Exchange outcome);

// Ends the step line that is last in the log according to how its exchange went. Returns
// true when the step was answered and the operation may go on.
bool finishStep(StatusLog& log, Exchange outcome);
