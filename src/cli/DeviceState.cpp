// SPDX-FileCopyrightText: 2026 ZELMORA BootLoader developers
// SPDX-License-Identifier: Apache-2.0

#include "DeviceState.h"

namespace {

bool changesMemory(Command command)
{
    return command == Command::Program || command == Command::Erase;
}

} // namespace

// `result.stage` tells where the operation stopped and `lastStageDone` whether that stage had
// completed; the two together separate a stop within a stage from a stop just after it.
DeviceState deviceStateAfter(Command command, const OperationResult& result,
                             std::optional<Stage> lastStageDone, std::uint64_t imageBytes)
{
    // Without a stage nothing was started on the device, whatever the outcome says.
    if (!changesMemory(command) || result.outcome == Outcome::Refused || !result.stage)
        return DeviceState::Unchanged;
    // A stop seen before the erase report went out leaves the memory untouched.
    const DeviceState eraseUnfinished =
        result.stageReportSent ? DeviceState::MaybeErased : DeviceState::Unchanged;
    if (command == Command::Erase)
        return lastStageDone == Stage::Erase ? DeviceState::Erased : eraseUnfinished;

    switch (*result.stage) {
    case Stage::Erase:
        // A stop after the erase completed but before the write stage began still names Erase as
        // its stage.
        return lastStageDone == Stage::Erase ? DeviceState::ErasedNotWritten : eraseUnfinished;
    case Stage::Write:
        // The byte count covers a stop after the last byte but before the stage was recorded as
        // done. For a 1000-byte image, 1000 bytes written give WrittenNotVerified, 400 give
        // PartlyWritten and 0 gives ErasedNotWritten. Without the check for an empty image, 0 >= 0
        // would pass as fully written.
        if (lastStageDone == Stage::Write || (imageBytes > 0 && result.bytesWritten >= imageBytes))
            return DeviceState::WrittenNotVerified;
        return result.bytesWritten == 0 ? DeviceState::ErasedNotWritten
                                        : DeviceState::PartlyWritten;
    // Only Program gets this far, and these stages count as following a complete write. A cancel
    // or a failure here therefore leaves the contents written but unconfirmed.
    case Stage::Read:
    case Stage::Verify:
        if (result.outcome == Outcome::Verified)
            return DeviceState::Verified;
        if (result.outcome == Outcome::Mismatch)
            return DeviceState::WrittenWithErrors;
        return DeviceState::WrittenNotVerified;
    }
    // Reached only by a stage value that no case names.
    return DeviceState::Unchanged;
}

// These names are fixed and never translated, unlike DeviceStateText::text(), so a program can
// compare them in any language.
QString deviceStateName(DeviceState state)
{
    switch (state) {
    case DeviceState::Unchanged:
        return QStringLiteral("unchanged");
    case DeviceState::MaybeErased:
        return QStringLiteral("maybe_erased");
    case DeviceState::Erased:
        return QStringLiteral("erased");
    case DeviceState::ErasedNotWritten:
        return QStringLiteral("erased_not_written");
    case DeviceState::PartlyWritten:
        return QStringLiteral("partly_written");
    case DeviceState::WrittenNotVerified:
        return QStringLiteral("written_not_verified");
    case DeviceState::Verified:
        return QStringLiteral("verified");
    case DeviceState::WrittenWithErrors:
        return QStringLiteral("written_with_errors");
    }
    return {};
}

// Wording for people, translated through tr(); a new state needs a case here and in
// deviceStateName(), or both return an empty string.
QString DeviceStateText::text(DeviceState state)
{
    switch (state) {
    case DeviceState::Unchanged:
        return tr("unchanged");
    case DeviceState::MaybeErased:
        return tr("maybe erased (no reply to the erase)");
    case DeviceState::Erased:
        return tr("erased");
    case DeviceState::ErasedNotWritten:
        return tr("erased, not written");
    case DeviceState::PartlyWritten:
        return tr("erased, partly written");
    case DeviceState::WrittenNotVerified:
        return tr("written, not verified");
    case DeviceState::Verified:
        return tr("programmed and verified");
    case DeviceState::WrittenWithErrors:
        return tr("written, verification found differences");
    }
    return {};
}
