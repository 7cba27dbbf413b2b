// SPDX-FileCopyrightText: 2026 ZELMORA BootLoader developers
// SPDX-License-Identifier: Apache-2.0

#pragma once
// What a run left on the device, in terms a person at the bench acts on: after an interrupted
// or failed programming run "erased, not written" means the device has no firmware now.

#include "OperationResult.h"
#include "StationOptions.h"

#include <QCoreApplication>

#include <optional>

enum class DeviceState {
    Unchanged,          // nothing that changes memory was sent
    MaybeErased,        // the erase was sent, its reply did not come
    Erased,             // erase run: done
    ErasedNotWritten,   // programming run stopped after the erase
    PartlyWritten,      // programming run stopped while writing
    WrittenNotVerified, // written whole, the read-back or comparison did not finish
    Verified,           // programmed and verified
    WrittenWithErrors,  // programmed, verification found differing bytes
};

// stagesDone: the last stage that ended with Done, as the run's observer saw it.
DeviceState deviceStateAfter(Command command, const OperationResult& result,
                             std::optional<Stage> lastStageDone, std::uint64_t imageBytes);

// Stable name for JSON ("erased_not_written", ...).
QString deviceStateName(DeviceState state);

class DeviceStateText
{
    Q_DECLARE_TR_FUNCTIONS(DeviceStateText)
public:
    static QString text(DeviceState state);
};
