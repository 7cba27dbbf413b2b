// SPDX-FileCopyrightText: 2026 ZELMORA BootLoader developers
// SPDX-License-Identifier: Apache-2.0

#include "OperationRun.h"

#include "DifferenceTally.h"

#include <algorithm>

using protocol::kMaxTransfer;

OperationRun::ReadBack OperationRun::sizedReadBack(std::size_t size)
{
    return {std::vector<std::uint8_t>(size, 0), std::vector<bool>(size, false)};
}

OperationRun::OperationRun(OperationTarget& session, ProgressObserver& progress)
    : session_(session), progress_(progress), attachment_(session.attachment())
{
}

bool OperationRun::begin()
{
    if (!session_.hasInfo())
        return refuse(Refusal::NoBootloader);
    // A session let go before the run began has nothing to run on.
    if (!sameDevice()) {
        result_.outcome = Outcome::Released;
        return false;
    }
    values_ = session_.values();
    result_.values = values_;
    return true;
}

bool OperationRun::refuse(Refusal refusal)
{
    result_.outcome = Outcome::Refused;
    result_.refusal = refusal;
    return false;
}

bool OperationRun::refuseImage(std::span<const std::uint8_t> image)
{
    // Nothing goes to the device unless the whole image can be written and read back. Writing
    // starts at ImageStart and covers at most kMaxTransfer bytes before the offset field
    // wraps; reading starts at 0 and goes no further than the image, nor than ReadLength.
    const std::uint64_t imageStart = values_.ImageStart;
    if (image.size() > imageStart + kMaxTransfer)
        return refuse(Refusal::TooLarge);
    if (image.empty())
        return refuse(Refusal::EmptyImage);
    if (image.size() <= imageStart)
        return refuse(Refusal::NothingToWrite);
    if (std::min<std::uint64_t>(values_.ReadLength, image.size()) > kMaxTransfer)
        return refuse(Refusal::BadReadLength);
    return true;
}

bool OperationRun::cancelledBeforeStart()
{
    if (!session_.stopRequested())
        return false;
    result_.outcome = Outcome::Cancelled;
    return true;
}

OperationResult OperationRun::finish(Outcome outcome)
{
    result_.outcome = outcome;
    return result_;
}

OperationResult OperationRun::erase()
{
    if (!begin() || cancelledBeforeStart())
        return result_;
    if (!eraseStage())
        return result_;
    return finish(Outcome::Done);
}

OperationResult OperationRun::program(std::span<const std::uint8_t> image)
{
    if (!begin() || !refuseImage(image) || cancelledBeforeStart())
        return result_;
    ReadBack readBack = sizedReadBack(image.size());
    if (!eraseStage() || !writeStage(image) || !readStage(readBack))
        return result_;
    compareStage(image, readBack);
    return result_;
}

OperationResult OperationRun::verify(std::span<const std::uint8_t> image)
{
    if (!begin() || !refuseImage(image) || cancelledBeforeStart())
        return result_;
    ReadBack readBack = sizedReadBack(image.size());
    if (!readStage(readBack))
        return result_;
    compareStage(image, readBack);
    return result_;
}

OperationResult OperationRun::readOut()
{
    if (!begin())
        return result_;
    // Positions 0 .. ReadLength - 1 must fit the offset field; a read-out of nothing would
    // look like a backup and hold none.
    if (values_.ReadLength == 0 || values_.ReadLength > kMaxTransfer) {
        refuse(Refusal::BadReadLength);
        return result_;
    }
    if (cancelledBeforeStart())
        return result_;
    ReadBack readBack = sizedReadBack(values_.ReadLength);
    if (!readStage(readBack))
        return result_;
    result_.data = std::move(readBack.bytes);
    return finish(result_.bytesRead == values_.ReadLength ? Outcome::Done : Outcome::Incomplete);
}

void OperationRun::startStage(Stage stage, std::uint64_t count, ProgressUnit unit)
{
    result_.stage = stage;
    result_.stageReportSent = false;
    progress_.stageStarted(stage, count, unit);
}

void OperationRun::endStage(Stage stage, StageEnd how)
{
    switch (how) {
    case StageEnd::Done:
        break;
    case StageEnd::NoReply:
        result_.outcome = Outcome::NoReply;
        break;
    case StageEnd::WriteFailed:
        result_.outcome = Outcome::WriteFailed;
        break;
    case StageEnd::Released:
        result_.outcome = Outcome::Released;
        break;
    case StageEnd::Cancelled:
        result_.outcome = Outcome::Cancelled;
        break;
    }
    progress_.stageEnded(stage, how);
}

bool OperationRun::sameDevice() const
{
    return session_.attached() && session_.attachment() == attachment_;
}

bool OperationRun::stopped(Stage stage)
{
    if (session_.stopRequested()) {
        endStage(stage, StageEnd::Cancelled);
        return true;
    }
    return false;
}

bool OperationRun::exchangeUnit(Stage stage, const protocol::Report& report, ReplyFlag flag)
{
    // The run was started for the device attached then; once that one is let go nothing
    // more is sent.
    if (!sameDevice()) {
        endStage(stage, StageEnd::Released);
        return false;
    }
    if (stopped(stage))
        return false;
    result_.stageReportSent = true;
    const Exchange exchange = session_.SendReport(report, flag);
    switch (exchange) {
    case Exchange::Answered:
    case Exchange::Sent:
        return true;
    case Exchange::TimedOut:
        endStage(stage, StageEnd::NoReply);
        return false;
    case Exchange::WriteFailed:
        result_.systemError = exchange.writeError();
        endStage(stage, StageEnd::WriteFailed);
        return false;
    case Exchange::NoDevice:
    case Exchange::Released:
        endStage(stage, StageEnd::Released);
        return false;
    case Exchange::Terminating:
        endStage(stage, StageEnd::Cancelled);
        return false;
    }
    return false;
}

bool OperationRun::unitDone(Stage stage, std::uint64_t bytesDone)
{
    progress_.advanced(stage, bytesDone);
    session_.pumpEvents();
    return !stopped(stage);
}

bool OperationRun::eraseStage()
{
    startStage(Stage::Erase, 1, ProgressUnit::Report);
    if (!exchangeUnit(Stage::Erase,
                      protocol::buildCommand(protocol::CommandCode::CMD_Erase), ReplyFlag::Erase))
        return false;
    // The next stage goes on at once, as it always has: its first unit looks at the events.
    progress_.advanced(Stage::Erase, 0);
    endStage(Stage::Erase, StageEnd::Done);
    return true;
}

bool OperationRun::writeStage(std::span<const std::uint8_t> image)
{
    const std::span<const std::uint8_t> data = image.subspan(values_.ImageStart);
    const protocol::ChunkPlan plan(data.size());
    startStage(Stage::Write, data.size(), ProgressUnit::Report);
    for (std::size_t i = 0; i < plan.size(); ++i) {
        const protocol::Chunk chunk = plan[i];
        if (!exchangeUnit(Stage::Write,
                          protocol::buildWrite(chunk.offset, data.subspan(chunk.offset, chunk.count)),
                          ReplyFlag::Write))
            return false;
        result_.bytesWritten += chunk.count;
        if (!unitDone(Stage::Write, result_.bytesWritten))
            return false;
    }
    endStage(Stage::Write, StageEnd::Done);
    return true;
}

bool OperationRun::readStage(ReadBack& into)
{
    // A read at offset k returns position k. The chunks are those of ReadLength; reading stops
    // once the wanted positions are covered, even inside a reply.
    const std::uint32_t readLength = values_.ReadLength;
    const std::size_t wanted = into.bytes.size();
    const protocol::ChunkPlan plan(std::min<std::size_t>(readLength, kMaxTransfer));
    startStage(Stage::Read, readLength, ProgressUnit::Report);
    for (std::size_t i = 0; i < plan.size() && plan[i].offset < wanted; ++i) {
        const protocol::Chunk chunk = plan[i];
        if (!exchangeUnit(Stage::Read, protocol::buildRead(chunk.offset, chunk.count),
                          ReplyFlag::Read))
            return false;
        // The reply and the device's release can arrive together; then its bytes are no
        // longer this run's.
        if (!sameDevice()) {
            endStage(Stage::Read, StageEnd::Released);
            return false;
        }
        // Only the bytes the reply really carried count as read.
        const auto data = protocol::readData(session_.readReply(), chunk.count);
        const std::size_t take = std::min(data.size(), wanted - chunk.offset);
        std::copy_n(data.begin(), take, into.bytes.begin() + chunk.offset);
        std::fill_n(into.read.begin() + chunk.offset, take, true);
        result_.bytesRead += take;
        if (!unitDone(Stage::Read, result_.bytesRead))
            return false;
    }
    endStage(Stage::Read, StageEnd::Done);
    return true;
}

bool OperationRun::compareStage(std::span<const std::uint8_t> image, const ReadBack& readBack)
{
    // Compared: ImageStart up to VerifyEnd - 1, and no further than the image. A position no
    // reply carried differs, whatever the image holds there. VerifyEnd 0 compares nothing.
    const std::int64_t lastOfImage = std::int64_t(image.size()) - 1;
    const std::int64_t last = std::min<std::int64_t>(lastOfImage, std::int64_t(values_.VerifyEnd) - 1);
    const std::int64_t first = values_.ImageStart;
    startStage(Stage::Verify, std::uint64_t(std::max<std::int64_t>(last, 0)), ProgressUnit::Byte);
    DifferenceTally tally;
    bool finished = true;
    for (std::int64_t i = first; i <= last; ++i) {
        const auto at = std::size_t(i);
        if (!readBack.read[at] || readBack.bytes[at] != image[at])
            tally.note(std::uint32_t(at));
        ++result_.bytesCompared;
        if (!unitDone(Stage::Verify, result_.bytesCompared)) {
            finished = false;
            break;
        }
    }
    tally.fill(result_);
    if (!finished)
        return false;
    endStage(Stage::Verify, StageEnd::Done);
    if (result_.differingBytes > 0)
        result_.outcome = Outcome::Mismatch;
    else
        result_.outcome = result_.bytesCompared > 0 ? Outcome::Verified : Outcome::Done;
    return true;
}
