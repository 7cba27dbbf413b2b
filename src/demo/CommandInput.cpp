// SPDX-FileCopyrightText: 2026 ZELMORA BootLoader developers
// SPDX-License-Identifier: Apache-2.0

#include "CommandInput.h"

// Bytes stay pending until a newline arrives, so a character split between two reads still decodes
// whole.
void CommandInput::takeBytes(const QByteArray& bytes)
{
    pending_.append(bytes);
    for (qsizetype end; (end = pending_.indexOf('\n')) >= 0; pending_.remove(0, end + 1))
        handler_(QString::fromUtf8(pending_.left(end)).trimmed());
}
