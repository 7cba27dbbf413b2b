#include "ProgramOperation.h"

#include <algorithm>

using protocol::kMaxChunk;
using protocol::kMaxTransfer;

namespace {
const QString kEnd = QStringLiteral("KONIEC.");
const QString kAborted = QStringLiteral("PRZERWANO.");
const QString kWriteStep = QStringLiteral("Programowanie...             ");
const QString kReadStep = QStringLiteral("Odczyt...                          ");
const QString kVerifyStep = QStringLiteral("Weryfikacja...                  ");
const QString kVerifyGood = QStringLiteral("Weryfikacja poprawna.");
const QString kVerifyBad = QStringLiteral("Weryfikacja nieporawna! Ilosc błedów: %1");
const QString kNothingToWrite = QStringLiteral("Brak danych do zapisu.");
const QString kTooLarge = QStringLiteral("Plik jest za duży dla bootloadera.");
const QString kBadReadLength = QStringLiteral("Nieprawidłowa długość odczytu bootloadera.");
} // namespace

ProgramOperation::ProgramOperation(OperationContext& ctx, ImageLoader& loader)
    : ctx_(ctx), loader_(loader)
{
}

void ProgramOperation::clear()
{
    ImageData = {};
    ReadBack = {};
}

void ProgramOperation::run()
{
    ReadBack.clear();
    ImageData.clear();
    Errors = 0;
    if (ctx_.link.FlagInfo == 0) {
        ctx_.log.clear();
        ctx_.log.append(texts::NoBootloader);
        ctx_.log.append(kEnd);
        return;
    }
    // The run was started for the device attached now; once that one is let go (even if a
    // device is adopted again at once, perhaps another one) nothing more is sent.
    deviceChanged_ = false;
    struct Watch
    {
        QMetaObject::Connection connection;
        ~Watch() { QObject::disconnect(connection); }
    } const watch{QObject::connect(&ctx_.link, &BootLoaderLink::attachmentChanged, &ctx_.link,
                                   [this] { deviceChanged_ = true; })};
    ctx_.link.ResetStatus();
    switch (runStages()) {
    case Outcome::Finished:
        ctx_.log.append(kEnd);
        break;
    case Outcome::Aborted:
        ctx_.log.append(kAborted);
        // A bar left standing (full from loading, say) beside the refusal would read as done.
        ctx_.progress.ProgressReset();
        break;
    case Outcome::Closed:
        // The close let go of the image; whatever the run put there since goes too.
        if (closing())
            clear();
        break;
    }
}

ProgramOperation::Outcome ProgramOperation::refuse(const QString& reason)
{
    ctx_.log.append(reason);
    return Outcome::Aborted;
}

bool ProgramOperation::sameDevice()
{
    if (!deviceChanged_)
        return true;
    ctx_.log.append(texts::Detached);
    return false;
}

ProgramOperation::Outcome ProgramOperation::runStages()
{
    // Writing starts at ImageStart and may cover at most kMaxTransfer bytes before the
    // offset field wraps; a larger file is refused before it is read.
    const std::uint64_t sizeLimit = std::uint64_t(ctx_.link.ImageStart) + kMaxTransfer;
    const LoadResult loaded = loader_.LoadImage(ImageData, sizeLimit);
    if (closing())
        return Outcome::Closed;
    if (loaded == LoadResult::Cancelled)
        return Outcome::Closed;
    if (!sameDevice())
        return Outcome::Aborted;

    // Nothing goes to the device unless the whole image can be written and read back. The
    // checks hold for the rest of the run only if the run keeps the values they were made on.
    values_ = {ctx_.link.ImageStart, ctx_.link.ReadLength, ctx_.link.VerifyEnd};
    const std::uint64_t imageStart = values_.ImageStart;
    if (loaded == LoadResult::TooLarge || ImageData.size() > imageStart + kMaxTransfer)
        return refuse(kTooLarge);
    if (ImageData.size() <= imageStart)
        return refuse(kNothingToWrite);
    // Reading stops at the end of the image, so only the bytes actually read back must fit
    // the offset field.
    if (readBackLength() > kMaxTransfer)
        return refuse(kBadReadLength);

    ctx_.log.append(texts::EraseStep);
    if (!finishStep(ctx_.log, EraseMemory(ctx_.link)))
        return closing() ? Outcome::Closed : Outcome::Aborted;
    if (!writeImage() || !readBack())
        return closing() ? Outcome::Closed : Outcome::Aborted;
    verify();
    return closing() ? Outcome::Closed : Outcome::Finished;
}

bool ProgramOperation::exchangeUnit(const protocol::Report& report, ReplyFlag flag)
{
    if (!sameDevice())
        return false;
    ctx_.link.flag(flag) = 0;
    return exchangeSucceeded(ctx_.log, ctx_.link.SendReport(report, flag));
}

bool ProgramOperation::unitDone()
{
    ctx_.progress.ProgressTick();
    ctx_.events.pump();
    return !closing();
}

bool ProgramOperation::writeImage()
{
    const std::size_t imageStart = values_.ImageStart;
    const std::span<const std::uint8_t> image = std::span(ImageData).subspan(imageStart);
    const protocol::ChunkPlan plan(image.size());
    ctx_.progress.ProgressStart(image.size(), ProgressUnit::Report);
    ctx_.log.append(kWriteStep);
    for (std::size_t i = 0; i < plan.size(); ++i) {
        const protocol::Chunk chunk = plan[i];
        if (!exchangeUnit(protocol::buildWrite(chunk.offset,
                                               image.subspan(chunk.offset, chunk.count)),
                          ReplyFlag::Write))
            return false;
        if (!unitDone())
            return false;
    }
    ctx_.log.completeLast(texts::Done);
    return true;
}

std::size_t ProgramOperation::readBackLength() const
{
    return std::min<std::size_t>(values_.ReadLength, ImageData.size());
}

bool ProgramOperation::readBack()
{
    const std::uint32_t readLength = values_.ReadLength;
    ReadBack.assign(ImageData.size(), 0);
    readBackCount_ = 0;
    // The reports asked for are those of ReadLength, up to the one that reaches the image's
    // end: a plan over as many whole reports as cover the image gives the same ones.
    const std::size_t coveringImage =
        (ImageData.size() + kMaxChunk - 1) / kMaxChunk * kMaxChunk;
    const protocol::ChunkPlan plan(std::min<std::size_t>(readLength, coveringImage));
    ctx_.progress.ProgressStart(readLength, ProgressUnit::Report);
    ctx_.log.append(kReadStep);
    std::size_t stored = 0;
    for (std::size_t i = 0; i < plan.size() && stored < ReadBack.size(); ++i) {
        const protocol::Chunk chunk = plan[i];
        if (!exchangeUnit(protocol::buildRead(chunk.offset, chunk.count), ReplyFlag::Read))
            return false;
        // The reply and the device's release can arrive together; the release empties
        // RxBuffer (or a new attachment refills it), so its bytes are no longer this reply's.
        if (!sameDevice())
            return false;
        const auto data = protocol::readData(ctx_.link.RxBuffer, chunk.count);
        // Reading stops once the image is covered, even inside a reply.
        const std::size_t take = std::min(data.size(), ReadBack.size() - stored);
        std::copy_n(data.begin(), take, ReadBack.begin() + stored);
        stored += take;
        if (!unitDone())
            return false;
    }
    readBackCount_ = stored;
    ctx_.log.completeLast(texts::Done);
    return true;
}

void ProgramOperation::verify()
{
    // Compared: ImageStart up to VerifyEnd - 1, and no further than the image's last byte.
    // VerifyEnd 0 compares nothing.
    const std::int64_t lastRead = std::int64_t(ReadBack.size()) - 1;
    const std::int64_t last = std::min<std::int64_t>(lastRead, std::int64_t(values_.VerifyEnd) - 1);
    const std::int64_t first = values_.ImageStart;
    ctx_.progress.ProgressStart(std::uint64_t(std::max<std::int64_t>(last, 0)), ProgressUnit::Byte);
    ctx_.log.append(kVerifyStep);
    Errors = 0;
    for (std::int64_t i = first; i <= last; ++i) {
        // A position never read back differs, whatever the image holds there: the copy's
        // zeros say nothing about the device.
        const auto at = std::size_t(i);
        if (at >= readBackCount_ || ReadBack[at] != ImageData[at])
            ++Errors;
        ctx_.progress.ProgressTick();
        ctx_.events.pump();
        if (closing())
            return;
    }
    ctx_.log.completeLast(Errors == 0 ? kVerifyGood : kVerifyBad.arg(Errors));
    ReadBack.clear();
    ctx_.progress.ProgressReset();
}
