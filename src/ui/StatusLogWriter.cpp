// SPDX-FileCopyrightText: 2026 ZELMORA BootLoader developers
// SPDX-License-Identifier: Apache-2.0

#include "StatusLogWriter.h"

#include "Operation.h"

// The step line is appended last so that stageEnded() can complete it in place; a line logged in
// between would receive the ending instead.
void StatusLogWriter::stageStarted(Stage stage, std::uint64_t count, ProgressUnit unit)
{
    switch (stage) {
    case Stage::Erase:
        // One report: the bar stays as it is.
        log_.append(texts::EraseStep);
        return;
    case Stage::Write:
        progress_.ProgressStart(count, unit);
        log_.append(texts::WriteStep);
        return;
    case Stage::Read:
        progress_.ProgressStart(count, unit);
        log_.append(texts::ReadStep);
        return;
    case Stage::Verify:
        progress_.ProgressStart(count, unit);
        log_.append(texts::VerifyStep);
        return;
    }
}

void StatusLogWriter::advanced(Stage stage, std::uint64_t /*bytesDone*/)
{
    // An erase never calls ProgressStart() here, so a tick for it would move a bar still set up
    // for something else.
    if (stage != Stage::Erase)
        progress_.ProgressTick();
}

void StatusLogWriter::stageEnded(Stage stage, StageEnd how)
{
    switch (how) {
    case StageEnd::Done:
        // A finished verification leaves its step line open, as Done alone does not say whether
        // the bytes matched.
        if (stage != Stage::Verify)
            log_.completeLast(texts::Done);
        return;
    case StageEnd::NoReply:
        log_.completeLast(texts::NoReply);
        return;
    case StageEnd::WriteFailed:
        // Its line comes with the result, which holds the system's reason.
        return;
    case StageEnd::Released:
        // Appended as a line of its own, so the interrupted step line above keeps no ending.
        log_.append(texts::Detached);
        return;
    case StageEnd::Cancelled:
        return;
    }
}

void StatusLogWriter::runEnded(const OperationResult& result)
{
    // The error code is read only when the result carries one; a failed write without it adds no
    // line.
    if (result.outcome == Outcome::WriteFailed && result.systemError)
        log_.append(texts::writeFailure(result.systemError->code));
}
