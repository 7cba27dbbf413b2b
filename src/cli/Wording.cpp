// SPDX-FileCopyrightText: 2026 ZELMORA BootLoader developers
// SPDX-License-Identifier: Apache-2.0

#include "Wording.h"

#include "DeviceIdentity.h"
#include "SystemError.h"

#include <csignal>

namespace {

// The width of 6 is a minimum, filled with zeros on the left, so short addresses line up and
// longer ones are never cut: 0x1C0 becomes "0x0001c0", 0x1234567 stays "0x1234567".
QString hexAddress(std::uint32_t address)
{
    return QStringLiteral("0x%1").arg(address, 6, 16, QChar(u'0'));
}

} // namespace

QString Wording::stage(Stage stage)
{
    // No default label, so a compiler that checks enum switches can point out a stage added later.
    // stageDone() and noReply() repeat the same list and need the new stage too.
    switch (stage) {
    case Stage::Erase:
        return tr("erasing");
    case Stage::Write:
        return tr("writing");
    case Stage::Read:
        return tr("reading");
    case Stage::Verify:
        return tr("verifying");
    }
    return {};
}

QString Wording::stageDone(Stage stage)
{
    // Whole phrases, not "%1 done": other languages agree the word with the stage's name.
    switch (stage) {
    case Stage::Erase:
        return tr("erasing done");
    case Stage::Write:
        return tr("writing done");
    case Stage::Read:
        return tr("reading done");
    case Stage::Verify:
        return tr("verifying done");
    }
    return {};
}

QString Wording::noReply(std::optional<Stage> during)
{
    // With no stage given there is nothing to name, and the general phrase is used. This test also
    // keeps the dereference below valid.
    if (!during)
        return tr("no reply");
    switch (*during) {
    case Stage::Erase:
        return tr("no reply while erasing");
    case Stage::Write:
        return tr("no reply while writing");
    case Stage::Read:
        return tr("no reply while reading");
    case Stage::Verify:
        return tr("no reply while verifying");
    }
    return tr("no reply");
}

QString Wording::refusal(Refusal refusal)
{
    switch (refusal) {
    case Refusal::None:
        return {};
    // Parts of a line ("refused: ...; device left ..."), so no capital and no full stop.
    case Refusal::NoBootloader:
        return tr("no bootloader: the device is not connected or does not work");
    case Refusal::NoAccess:
        return tr("no access to the bootloader");
    case Refusal::InUse:
        return tr("the bootloader is in use by another program");
    // Told whole by result(), never after "refused: ".
    case Refusal::OpenFailed:
    // An empty text here relies on result() handling these cases before its "refused: %1" line is
    // reached. A new refusal needs either a reason here or a whole phrase there.
    case Refusal::WrongModel:
    case Refusal::NothingToCompare:
    case Refusal::AuditLog:
        return {};
    case Refusal::EmptyImage:
        return tr("no file, or the file is empty");
    case Refusal::NothingToWrite:
        return tr("no data to write");
    case Refusal::TooLarge:
        return tr("the file is too large for the bootloader");
    case Refusal::BadReadLength:
        return tr("invalid bootloader read length");
    }
    return {};
}

// Gives whole sentences with a full stop, unlike refusal(), because problem() prints them as lines
// of their own. systemError is used for IoError alone; the other errors already say all there is.
QString Wording::imageError(ImageLoadError error, int systemError, const QString& file)
{
    switch (error) {
    case ImageLoadError::None:
        return {};
    case ImageLoadError::NotFound:
        return tr("%1: no such file.").arg(file);
    case ImageLoadError::AccessDenied:
        return tr("%1: access denied.").arg(file);
    case ImageLoadError::NotRegular:
        return tr("%1: not a regular file.").arg(file);
    case ImageLoadError::Empty:
        return tr("%1: the file is empty.").arg(file);
    case ImageLoadError::TooLarge:
        return tr("%1: the file is too large for any bootloader.").arg(file);
    case ImageLoadError::EndedEarly:
        return tr("%1: the file got shorter while it was read.").arg(file);
    case ImageLoadError::IoError:
        // Both values go into one arg() call, which fills the places in a single pass. With
        // chained calls, a file named "a%2.upg" would have its own "%2" replaced by the error
        // text.
        return tr("%1: read error: %2.").arg(file, trimmedSystemErrorText(systemError));
    }
    return {};
}

// Works from the outside in, and the first match wins: a refusal of the unit as such, then a unit
// that did not answer, then the list command, then an operation that never ran, and last the
// operation's own outcome. Moving a test changes which cause the user is told.
QString Wording::result(Command command, const DeviceOutcome& outcome)
{
    const DeviceRunResult& r = outcome.run;
    // Wording for the endings that the attach exchange and the operation have in common, so both
    // are told alike. Outcomes that depend on the command or on a comparison are not known here
    // and give an empty text.
    auto failed = [&](const OperationResult& o) -> QString {
        switch (o.outcome) {
        case Outcome::NoReply:
            return noReply(o.stage);
        case Outcome::WriteFailed:
            return tr("write failed: %1").arg(trimmedSystemErrorText(o.systemErrorCode()));
        case Outcome::Released:
            return tr("device unplugged");
        case Outcome::Cancelled:
            return tr("interrupted");
        case Outcome::Incomplete:
            // Both numbers are plain digits, the second being the length the device itself
            // reported: 1200 of 4096 gives "incomplete read-out (1200 of 4096 bytes)".
            return tr("incomplete read-out (%1 of %2 bytes)")
                .arg(bytes(o.bytesRead), bytes(o.values.ReadLength));
        case Outcome::Refused:
            return tr("refused: %1").arg(refusal(o.refusal));
        default:
            return {};
        }
    };
    // The refusals of a unit as such, whole; the session's refusals of an image are told as
    // "refused: " and their reason below.
    switch (r.refusal()) {
    case Refusal::WrongModel:
        return tr("refused: not the expected model");
    case Refusal::InUse:
        return tr("in use by another program");
    case Refusal::NoAccess:
    case Refusal::OpenFailed:
        // The access facts choose the words, not which of the two refusals it was: a permission
        // problem is "no access", anything else shows the system's error. Without these facts the
        // checks after the switch decide.
        if (outcome.access)
            return outcome.access->permissionProblem
                       ? tr("no access")
                       : tr("cannot open: %1").arg(trimmedSystemErrorText(outcome.access->error));
        break;
    case Refusal::AuditLog:
        return tr("not started: the audit log could not be written");
    case Refusal::NothingToCompare:
        return tr("refused: the device's values leave nothing to compare");
    default:
        break;
    }
    // A unit that did not answer has only its attach result to tell, so this must come before the
    // operation is looked at.
    if (!outcome.answered())
        return failed(r.attach);
    // For a list command the answer is the whole success. Tested before the missing operation,
    // which would otherwise be told as "interrupted".
    if (command == Command::List)
        return tr("ready");
    // The unit answered but no operation followed. Returning here also guards the dereference of
    // the optional below.
    if (!r.operation)
        return tr("interrupted");
    const OperationResult& o = *r.operation;
    switch (o.outcome) {
    case Outcome::Verified:
        return tr("verified");
    case Outcome::Mismatch:
        // tr() replaces %n with the count and picks the plural form of the user's language; it
        // takes an int, hence the cast. arg() then fills in the address: 3 bytes from 0x1C0 on
        // give "first at 0x0001c0".
        if (o.firstDifference)
            return tr("mismatch: %n byte(s) differ, first at %1", nullptr, int(o.differingBytes))
                .arg(hexAddress(*o.firstDifference));
        return tr("mismatch: %n byte(s) differ", nullptr, int(o.differingBytes));
    case Outcome::Done:
        // Done means something different for each command: an erase is complete, a read still
        // depends on its file, and for the rest it means that the operation ended without a
        // comparison.
        switch (command) {
        case Command::Erase:
            return tr("erased");
        case Command::Read:
            // With no file result to report, only the reading itself is claimed.
            if (!outcome.fileWrite)
                return tr("read");
            switch (outcome.fileWrite->status) {
            case FileWriteResult::Status::Written:
                return tr("saved to %1").arg(outcome.readOutFile);
            case FileWriteResult::Status::Exists:
                return tr("not saved: %1 exists").arg(outcome.readOutFile);
            case FileWriteResult::Status::Failed:
                return tr("not saved: %1: %2")
                    .arg(outcome.readOutFile, trimmedSystemErrorText(outcome.fileWrite->error));
            }
            return {};
        default:
            return tr("nothing compared");
        }
    default:
        // What is left are the failures that an attach can have as well.
        return failed(o);
    }
}

QString Wording::device(const DeviceLabel& d)
{
    QString text = d.serial.isEmpty() ? tr("(no serial)") : d.serial;
    // The leading space belongs to the translated text, so a translation has to keep it. A unit
    // without a port is shown by its serial alone.
    if (!d.port.isEmpty())
        text += tr(" on port %1").arg(d.port);
    return text;
}

QString Wording::problem(const RunProblem& p)
{
    QStringList lines;
    // Adds to the same list of lines, so a heading must be put in before this is called.
    auto listPresent = [&] {
        for (const DeviceLabel& d : p.present) {
            const QString model = deviceModel(d.serial);
            // The model brings its own comma, so an unknown one leaves no gap: "(serial 12, node)"
            // instead of "(serial 12, , node)".
            lines << QStringLiteral("  --port %1   (serial %2%3, %4)")
                         .arg(d.port.isEmpty() ? QStringLiteral("?") : d.port, d.serial,
                              model.isEmpty() ? QString() : QStringLiteral(", ") + model,
                              d.node);
        }
    };
    switch (p.kind) {
    case RunProblem::Kind::Image:
        // value(0) yields an empty name for an empty list, where an index would be out of range.
        lines << imageError(p.imageError, p.systemError, p.files.value(0));
        break;
    case RunProblem::Kind::NoDevice:
        lines << (p.waited ? tr("No bootloader appeared in time.")
                           : tr("No bootloader found."));
        break;
    case RunProblem::Kind::SeveralDevices:
        lines << tr("%n bootloader(s) present; choose with --port or --serial, or use --all:",
                    nullptr, int(p.present.size()));
        listPresent();
        break;
    case RunProblem::Kind::DeviceMissing:
        // The outer parentheses make arg() apply to whichever sentence was chosen; both have a %1.
        lines << (p.waited ? tr("Not present in time: %1.") : tr("Not present: %1."))
                     .arg(p.missing.join(QStringLiteral(", ")));
        if (!p.present.empty()) {
            lines << tr("Bootloaders present:");
            listPresent();
        }
        break;
    case RunProblem::Kind::AmbiguousSerial:
        lines << tr("Serial number %1 belongs to several devices; choose with --port, or "
                    "add --all to use them all:")
                     .arg(p.ambiguous.join(QStringLiteral(", ")));
        listPresent();
        break;
    case RunProblem::Kind::TooFewDevices:
        lines << tr("%1 of %2 bootloaders present.").arg(p.found).arg(p.wanted);
        break;
    case RunProblem::Kind::FileExists:
        lines << tr("Not overwriting %1; use --force to replace it.")
                     .arg(p.files.join(QStringLiteral(", ")));
        break;
    case RunProblem::Kind::FileNamesCollide:
        lines << tr("Several devices would write %1; put {port} into the file name.")
                     .arg(p.files.join(QStringLiteral(", ")));
        break;
    case RunProblem::Kind::Interrupted:
        lines << tr("Interrupted while waiting for devices; nothing was sent.");
        break;
    case RunProblem::Kind::FileNotWritable:
        lines << tr("Cannot write %1: %2; nothing was read.")
                     .arg(p.files.join(QStringLiteral(", ")), trimmedSystemErrorText(p.systemError));
        break;
    case RunProblem::Kind::Usage:
        lines << p.message;
        break;
    case RunProblem::Kind::ImageSha256:
        lines << tr("%1 is not the expected image; nothing was sent.").arg(p.files.value(0));
        // The spaces in this line and the next make both digests start in the same column, after
        // 19 characters, so they can be compared by eye. A translation has to pad its own words.
        lines << tr("  expected SHA-256 %1").arg(p.expected);
        lines << tr("  its SHA-256      %1").arg(p.actual);
        break;
    case RunProblem::Kind::AuditLog:
        lines << tr("The audit log %1 could not be written: %2")
                     .arg(p.files.value(0), p.detail);
        break;
    }
    // Lines are joined without a newline at the end; adding one is left to the caller.
    return lines.join(u'\n');
}

QString Wording::waiting(const DeviceChoice& choice, const StationOptions& options)
{
    switch (choice.status) {
    case DeviceChoice::Status::Missing:
        return tr("Waiting for %1...").arg(choice.missing.join(QStringLiteral(", ")));
    case DeviceChoice::Status::TooFew:
        // The count is optional, and value_or() avoids an exception if none was given.
        return tr("Waiting for bootloaders: %1 of %2 present...")
            .arg(choice.found)
            .arg(options.count.value_or(0));
    default:
        return tr("Waiting for a bootloader...");
    }
}

QString Wording::seconds(std::chrono::milliseconds elapsed)
{
    // Divides as double to keep the fraction, then shows one decimal: 12340 ms becomes "12.3 s".
    return tr("%1 s").arg(double(elapsed.count()) / 1000.0, 0, 'f', 1);
}

QString Wording::bytes(std::uint64_t count)
{
    // Plain digits without group separators in any language: 65536 stays "65536".
    return QString::number(count);
}

QString Wording::signal(int signalNumber)
{
    // Every number other than SIGTERM is called SIGINT, 0 included, so this makes sense only once
    // a signal has been caught.
    return signalNumber == SIGTERM ? QStringLiteral("SIGTERM") : QStringLiteral("SIGINT");
}
