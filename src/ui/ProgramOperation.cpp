// SPDX-FileCopyrightText: 2026 ZELMORA BootLoader developers
// SPDX-License-Identifier: Apache-2.0

#include "ProgramOperation.h"

#include "ProgressTee.h"
#include "StatusLogWriter.h"

using protocol::kMaxTransfer;

namespace {
const QString kEnd = QStringLiteral("KONIEC.");
const QString kAborted = QStringLiteral("PRZERWANO.");
const QString kVerifyGood = QStringLiteral("Weryfikacja poprawna.");
const QString kVerifyBad = QStringLiteral("Weryfikacja nieporawna! Ilosc błedów: %1");
const QString kNothingToWrite = QStringLiteral("Brak danych do zapisu.");
const QString kTooLarge = QStringLiteral("Plik jest za duży dla bootloadera.");
const QString kBadReadLength = QStringLiteral("Nieprawidłowa długość odczytu bootloadera.");
} // namespace

ProgramOperation::ProgramOperation(OperationContext& ctx, LoadStep& loader)
    : ctx_(ctx), loader_(loader)
{
}

void ProgramOperation::clear()
{
    image_.reset();
}

QString ProgramOperation::run()
{
    image_.reset();
    Errors = 0;
    // The session the run was started for, held to its end: whatever is adopted or let go
    // meanwhile, it is not freed under the run.
    const std::shared_ptr<DeviceSession> session = ctx_.link.runner().current();
    if (ctx_.link.FlagInfo() == 0 || !session) {
        ctx_.log.clear();
        ctx_.log.append(texts::NoBootloader);
        ctx_.log.append(kEnd);
        return {};
    }
    ctx_.link.ResetStatus();
    switch (runStages(*session)) {
    case Ending::Finished:
        ctx_.log.append(kEnd);
        break;
    case Ending::Aborted:
        ctx_.log.append(kAborted);
        // A bar left standing (full from loading, say) beside the refusal would read as done.
        ctx_.progress.ProgressReset();
        break;
    case Ending::Closed:
        // The close let go of the image; whatever the run put there since goes too.
        if (closing())
            clear();
        break;
    case Ending::FileFailed:
        // The step line has had its end; the error report is the last word.
        return loader_.failureMessage();
    }
    return {};
}

ProgramOperation::Ending ProgramOperation::refuse(const QString& reason)
{
    ctx_.log.append(reason);
    return Ending::Aborted;
}

ProgramOperation::Ending ProgramOperation::runStages(DeviceSession& session)
{
    // Writing starts at ImageStart and may cover at most kMaxTransfer bytes before the
    // offset field wraps; a larger file is refused before it is read.
    const std::uint64_t sizeLimit = std::uint64_t(session.values().ImageStart) + kMaxTransfer;
    std::vector<std::uint8_t> bytes;
    const LoadResult loaded = loader_.LoadImage(bytes, sizeLimit);
    if (closing() || loaded == LoadResult::Cancelled || loaded == LoadResult::Stopped)
        return Ending::Closed;
    // Shared from here on: the run reads it, and a close lets go of this side only.
    image_ = std::make_shared<const std::vector<std::uint8_t>>(std::move(bytes));
    if (loaded == LoadResult::Failed)
        return Ending::FileFailed;
    // The run was started for the device attached then; once that one is let go (even if a
    // device is adopted again at once, perhaps another one) nothing more is sent. A session
    // let go never comes back, and a device adopted again gets a new one.
    if (!session.attached() || ctx_.link.session() != &session) {
        ctx_.log.append(texts::Detached);
        return Ending::Aborted;
    }
    if (loaded == LoadResult::TooLarge)
        return refuse(kTooLarge);

    StatusLogWriter writer(ctx_.log, ctx_.progress);
    ProgressTee progress(writer, ctx_.watcher);
    const OperationResult result =
        ctx_.link.runner().run(DeviceRunner::Job::Program, image_, progress);
    writer.runEnded(result);
    return ended(result);
}

ProgramOperation::Ending ProgramOperation::ended(const OperationResult& result)
{
    switch (result.outcome) {
    case Outcome::Done:
    case Outcome::Verified:
    case Outcome::Mismatch:
        if (closing())
            return Ending::Closed;
        Errors = result.differingBytes;
        ctx_.log.completeLast(Errors == 0 ? kVerifyGood : kVerifyBad.arg(Errors));
        ctx_.progress.ProgressReset();
        return Ending::Finished;
    case Outcome::Refused:
        switch (result.refusal) {
        case Refusal::TooLarge:
            return refuse(kTooLarge);
        case Refusal::BadReadLength:
            return refuse(kBadReadLength);
        case Refusal::NoBootloader:
            return refuse(texts::NoBootloader);
        default:
            // An empty image, or one that ends before ImageStart.
            return refuse(kNothingToWrite);
        }
    case Outcome::Cancelled:
        return Ending::Closed;
    case Outcome::NoReply:
    case Outcome::WriteFailed:
    case Outcome::Released:
    case Outcome::Incomplete:
        break;
    }
    return closing() ? Ending::Closed : Ending::Aborted;
}
