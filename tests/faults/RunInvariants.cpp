// SPDX-FileCopyrightText: 2026 ZELMORA BootLoader developers
// SPDX-License-Identifier: Apache-2.0

#include "RunInvariants.h"

#include <QRegularExpression>

#include <algorithm>
#include <cstring>

namespace runcheck {

using protocol::CommandCode;
using protocol::kMaxChunk;
using protocol::kMaxTransfer;
namespace out = protocol::out;

// Checks a finished run from the outside, using the reports that were sent, the log and the
// device's memory. The order and content of the reports, the verification result and the closing
// lines are judged separately, each check returning text that tells what was broken and nothing
// when all is well. The error count read from the log links them: it decides whether the reads
// must be complete and whether there is a result to recount. Expected values are worked out anew
// from the image and the device's info values.
QString writeErrorLine(int code)
{
    QString text = QString::fromLocal8Bit(std::strerror(code));
    // The system's text may end in a full stop, spaces or a line break; these are cut so that the
    // code follows directly.
    while (!text.isEmpty() && (text.back() == u' ' || text.back() == u'.' || text.back() < u' '))
        text.chop(1);
    // The code is shown in upper-case hexadecimal, so 19 becomes "(13)". Passing both strings to
    // one arg() call keeps a "%" sequence inside the system's text from being taken for a
    // placeholder.
    return kWriteErrorPrefix + QStringLiteral("%1 (%2)").arg(text, QString::number(code, 16).toUpper());
}

// Both ends are inclusive, while VerifyEnd is exclusive: an image of 8048 bytes with VerifyEnd
// 6000 gives last 5999. The arithmetic is signed, so an empty image or a VerifyEnd of 0 gives last
// -1, and the range is empty because first lies above it.
Range verifiedRange(const protocol::InfoValues& values, std::size_t imageSize)
{
    Range r;
    r.first = values.ImageStart;
    r.last = std::min<std::int64_t>(std::int64_t(imageSize) - 1, std::int64_t(values.VerifyEnd) - 1);
    return r;
}

// The first line with a result decides: 0 for success, else the number at its end. No value means
// the run never got to a result, which callers must keep apart from 0 errors.
std::optional<std::int64_t> reportedErrors(const QStringList& log)
{
    static const QRegularExpression bad(QRegularExpression::escape(kBadPrefix) +
                                        QStringLiteral("(\\d+)$"));
    for (const QString& line : log) {
        if (line.endsWith(kGood))
            return 0;
        const auto m = bad.match(line);
        if (m.hasMatch())
            return m.captured(1).toLongLong();
    }
    return std::nullopt;
}

int countCommand(const std::vector<protocol::Report>& reports, CommandCode code)
{
    return int(std::count_if(reports.begin(), reports.end(), [&](const protocol::Report& r) {
        return r[out::Command] == std::uint8_t(code);
    }));
}

namespace {

std::uint16_t offsetOf(const protocol::Report& r)
{
    // The low byte comes first: 0x40 and 0x1F make 0x1F40, that is 8000.
    return std::uint16_t(r[out::OffsetLow] | (r[out::OffsetHigh] << 8));
}

std::size_t chunksFor(std::size_t total)
{
    // Rounds up, so with chunks of 60 bytes 6000 needs 100 and 6001 needs 101. A total of 0 still
    // counts as one, for a single report with count 0.
    return total == 0 ? 1 : (total + kMaxChunk - 1) / kMaxChunk;
}

// Reads a run sends when every one is answered: one per 60 bytes of ReadLength (one when it
// is 0), and none after the image is covered.
std::size_t readsFor(const RunView& run)
{
    // With ReadLength 600 and an image of 100 bytes this is min(10, 2), so 2 reads.
    return std::min(chunksFor(run.values.ReadLength), chunksFor(std::size_t(run.image.size())));
}

// Reading stops at the end of the image.
std::size_t readBackLength(const RunView& run)
{
    return std::min<std::size_t>(run.values.ReadLength, std::size_t(run.image.size()));
}

std::int64_t writeCount(const RunView& run)
{
    // Signed, so an ImageStart beyond the image gives a negative number and not a huge one.
    return std::int64_t(run.image.size()) - std::int64_t(run.values.ImageStart);
}

} // namespace

// Walks the reports in the order they were sent and collects each breach instead of stopping at
// the first. The stage records how far the run has come, and the write and read counters give the
// offset the next report must carry.
QStringList checkReports(const RunView& run)
{
    QStringList broken;
    enum Stage { Start, Erased, Writing, Reading } stage = Start;
    std::size_t writes = 0, reads = 0;
    const std::int64_t toWrite = writeCount(run);
    for (std::size_t i = 0; i < run.reports.size(); ++i) {
        const protocol::Report& r = run.reports[i];
        const auto code = r[out::Command];
        const std::size_t offset = offsetOf(r);
        const std::size_t count = r[out::Count];
        const QString where = QStringLiteral("report %1 (code %2, offset %3, count %4): ")
                                  .arg(i).arg(code, 2, 16).arg(offset).arg(count);
        if (code == std::uint8_t(CommandCode::CMD_Info))
            continue; // a bootloader adopted again during the run asks for its values
        if (code == std::uint8_t(CommandCode::CMD_Erase)) {
            if (stage != Start)
                broken << where + QStringLiteral("a second erase, or an erase after data");
            stage = Erased;
            // Erasing destroys the old content, so it must not be sent when the run could not be
            // completed afterwards: nothing to write, or a write or read-back longer than
            // kMaxTransfer.
            if (toWrite <= 0 || toWrite > std::int64_t(kMaxTransfer) ||
                readBackLength(run) > kMaxTransfer)
                broken << where + QStringLiteral("erased although the image cannot be written "
                                                 "(%1 bytes to write, ReadLength %2)")
                                      .arg(toWrite).arg(run.values.ReadLength);
            continue;
        }
        if (code == std::uint8_t(CommandCode::CMD_Write)) {
            if (stage != Erased && stage != Writing)
                broken << where + QStringLiteral("a write without an erase before it, or after a read");
            stage = Writing;
            // Derived from the number of writes, not from the previous report, so a skipped or
            // repeated chunk shows up. For 130 bytes the offsets are 0, 60 and 120, and the counts
            // 60, 60 and 10.
            const std::size_t expectedOffset = writes * kMaxChunk;
            const std::size_t expectedCount =
                toWrite > 0 && std::int64_t(expectedOffset) < toWrite
                    ? std::min<std::size_t>(kMaxChunk, std::size_t(toWrite) - expectedOffset)
                    : 0;
            if (offset != expectedOffset || count != expectedCount)
                broken << where + QStringLiteral("expected offset %1 count %2 (wrapped or skipped)")
                                      .arg(expectedOffset).arg(expectedCount);
            // A separate limit from the one above: writes is the index of this report, so reaching
            // the number of chunks means one too many. A negative toWrite is raised to 0 before it
            // becomes unsigned.
            if (offset + count > kMaxTransfer || writes >= chunksFor(std::size_t(std::max<std::int64_t>(toWrite, 0))))
                broken << where + QStringLiteral("beyond the image or the offset field");
            // The count comes from the report itself and may be wrong, so kMaxChunk also bounds
            // the loop.
            for (std::size_t k = 0; k < count && k < kMaxChunk; ++k) {
                // Write offsets are relative to ImageStart, not to the start of the image.
                const std::size_t at = std::size_t(run.values.ImageStart) + offset + k;
                if (at >= std::size_t(run.image.size()) ||
                    r[out::Data + k] != std::uint8_t(run.image[qsizetype(at)])) {
                    broken << where + QStringLiteral("data byte %1 is not image byte %2").arg(k).arg(at);
                    // One message a report is enough; a shifted chunk would otherwise give up to
                    // 60.
                    break;
                }
            }
            ++writes;
            continue;
        }
        if (code == std::uint8_t(CommandCode::CMD_Read)) {
            // Only the first read has to prove that the writing was complete; it moves the stage
            // on, and later reads pass here.
            if (stage == Reading) {
                // fine
            } else if (stage != Writing ||
                       writes != chunksFor(std::size_t(std::max<std::int64_t>(toWrite, 0)))) {
                broken << where + QStringLiteral("read before the whole image was written (%1 writes)")
                                      .arg(writes);
            }
            stage = Reading;
            const std::size_t expectedOffset = reads * kMaxChunk;
            // The count follows ReadLength alone. With ReadLength 600 and an image of 100 bytes
            // the second read still asks for 60 bytes at offset 60, and the image's end only
            // limits the number of reads.
            const std::size_t expectedCount =
                expectedOffset < run.values.ReadLength
                    ? std::min<std::size_t>(kMaxChunk, run.values.ReadLength - expectedOffset)
                    : 0;
            if (offset != expectedOffset || count != expectedCount)
                broken << where + QStringLiteral("expected offset %1 count %2 (wrapped or skipped)")
                                      .arg(expectedOffset).arg(expectedCount);
            if (offset + count > kMaxTransfer || reads >= readsFor(run))
                broken << where + QStringLiteral("a read beyond ReadLength, the image or the offset field");
            ++reads;
            continue;
        }
        broken << where + QStringLiteral("unknown command");
    }

    // Tests that a result exists, so 0 errors counts as well. A run that was cut short may have
    // fewer reads.
    if (reportedErrors(run.log)) {
        if (reads != readsFor(run))
            broken << QStringLiteral("verified after %1 of %2 reads").arg(reads).arg(readsFor(run));
    }
    return broken;
}

// What the station would get if each read returned the device's true memory, cut to the image's
// length. Positions past the end of the flash read as 0xFF.
Delivered honestReadBack(const RunView& run)
{
    Delivered back(readBackLength(run));
    for (std::size_t i = 0; i < back.size(); ++i)
        back[i] = i < run.flash.size() ? run.flash[i] : 0xFF;
    return back;
}

QStringList checkVerification(const RunView& run, const Delivered& delivered)
{
    QStringList broken;
    const auto reported = reportedErrors(run.log);
    if (!reported)
        return broken;
    // The range ends within the image, so indexing the image in the loop needs no check; the other
    // two buffers may be shorter, and a missing byte counts as different.
    const Range range = verifiedRange(run.values, std::size_t(run.image.size()));
    std::int64_t differing = 0;
    std::int64_t unlikeFlash = 0;
    for (std::int64_t i = range.first; i <= range.last; ++i) {
        const auto want = std::uint8_t(run.image[qsizetype(i)]);
        if (std::size_t(i) >= delivered.size() || delivered[std::size_t(i)] != want)
            ++differing;
        if (std::size_t(i) >= run.flash.size() || run.flash[std::size_t(i)] != want)
            ++unlikeFlash;
    }
    if (*reported != differing)
        broken << QStringLiteral("verification reports %1 errors, the read-back differs in %2")
                      .arg(*reported).arg(differing);
    // Checked only for a claim of success: a corrupted read-back can rightly report errors over
    // good memory, but no errors over wrong memory is a false success.
    if (*reported == 0 && unlikeFlash != 0)
        broken << QStringLiteral("verification claims success, the device's memory differs in %1 "
                                 "bytes of the verified range").arg(unlikeFlash);
    return broken;
}

// Judges the last line by the one before it. An empty string means that the pair is a valid
// ending.
QString checkClosing(const QStringList& log)
{
    if (log.isEmpty())
        return QStringLiteral("the log is empty");
    const QString last = log.back();
    const QString before = log.size() >= 2 ? log[log.size() - 2] : QString();
    if (last == kEnd) {
        // Finding no bootloader may end a run normally only when it is the sole line before the
        // closing one.
        if (log.size() == 2 && before == kNoBootloader)
            return {};
        if (before.endsWith(kGood) || before.contains(kBadPrefix))
            return {};
        return QStringLiteral("KONIEC. after \"%1\"").arg(before);
    }
    if (last == kAborted) {
        // A step left without a reply has its name at the start and the missing reply at the end
        // of the same line, so both are required.
        const bool stepStopped = before.endsWith(kNoReply) &&
                                 (before.startsWith(kEraseStep) || before.startsWith(kWriteStep) ||
                                  before.startsWith(kReadStep));
        if (stepStopped || before.startsWith(kWriteErrorPrefix) || before == kDetached ||
            before == kNothingToWrite || before == kTooLarge || before == kBadReadLength)
            return {};
        return QStringLiteral("PRZERWANO. after \"%1\"").arg(before);
    }
    return QStringLiteral("no closing line: the log ends with \"%1\"").arg(last);
}

} // namespace runcheck
