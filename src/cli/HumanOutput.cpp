// SPDX-FileCopyrightText: 2026 ZELMORA BootLoader developers
// SPDX-License-Identifier: Apache-2.0

#include "HumanOutput.h"

#include "DeviceIdentity.h"
#include "TextTable.h"
#include "UnitOutcome.h"
#include "Wording.h"


namespace {

// Turns the events of a run into text for a person. Events update one Row per device, found by its
// node; in Live mode the board fetches the text of these rows through a callback, while Plain mode
// says a line per event and Quiet drops the routine ones. say() does not look at Quiet, so a
// method whose text is routine has to test the mode itself. finished() comes last: it flushes the
// board, then prints the problem, the list or table, and the advice.
constexpr int kBarWidth = 24;

// Exact bytes below 10240, one decimal of KiB from there on: 10239 gives "10239 B", 10240 gives
// "10.0 KiB".
QString human(std::uint64_t bytes)
{
    if (bytes < 10 * 1024)
        return QStringLiteral("%1 B").arg(bytes);
    return QStringLiteral("%1 KiB").arg(double(bytes) / 1024.0, 0, 'f', 1);
}

QString minutesSeconds(double seconds)
{
    // Rounding comes before the split into minutes and seconds, so 59.6 becomes 60 and prints as
    // "1:00", never as "0:60".
    const auto s = static_cast<long long>(seconds + 0.5);
    return QStringLiteral("%1:%2").arg(s / 60).arg(s % 60, 2, 10, QChar(u'0'));
}

// Decides whether the state a device was left in is worth reporting; the other commands leave its
// memory alone.
bool changesMemory(Command command)
{
    return command == Command::Program || command == Command::Erase;
}

} // namespace

// The callback reads rows_ through this. rows_ is declared before board_, so it is built first and
// destroyed last; keep that order in the class.
HumanOutput::HumanOutput(Mode mode, const StationOptions& options, std::FILE* out,
                         std::FILE* err, QObject* parent)
    : QObject(parent), mode_(mode), options_(options), out_(out), err_(err),
      board_(err, [this](int width) {
          QStringList lines;
          // Each row is cut to the width the board passes in, so that a long one stays on a single
          // line.
          for (const Row& r : rows_)
              lines << rowText(r).left(width);
          return lines;
      })
{
}

void HumanOutput::print(std::FILE* stream, const QString& text)
{
    TerminalBoard::write(stream, text);
}

// Finds the device's row or appends one, so rows keep the order in which devices first appeared.
// An append may move the vector's storage: a reference obtained here must not be used after a call
// for another device.
HumanOutput::Row& HumanOutput::row(const DeviceLabel& device)
{
    for (Row& r : rows_) {
        if (r.device.node == device.node)
            return r;
    }
    rows_.push_back(Row{device, {}, 0, 0, {}, {}});
    return rows_.back();
}

// The first state that applies wins: a finished device shows its result, one without a stage shows
// "starting...", and the rest show the stage with its progress.
QString HumanOutput::rowText(const Row& r) const
{
    QString text = QStringLiteral("%1 %2  ").arg(r.device.port, r.device.serial);
    if (!r.end.isEmpty())
        return text + r.end;
    if (!r.stage)
        return text + tr("starting...");
    text += Wording::stage(*r.stage).leftJustified(10);
    // An erase shows no bar, and a count of zero has to leave here because the fraction below
    // divides by it.
    if (*r.stage == Stage::Erase || r.count == 0)
        return text;
    // The cap at 1.0 keeps the bar within its 24 cells if more is reported than was announced.
    // With 3000 of 8000 bytes the fraction is 0.375, which fills 9 cells and prints 37%, cut and
    // not rounded.
    const double fraction = std::min(1.0, double(r.done) / double(r.count));
    const int filled = int(fraction * kBarWidth);
    text += u'[' + QString(filled, u'#') + QString(kBarWidth - filled, u'-') + u']';
    text += QStringLiteral(" %1%  %2/%3")
                .arg(int(fraction * 100), 3)
                .arg(human(r.done), human(r.count));
    const double seconds = double(r.stageClock.elapsed()) / 1000.0;
    // A rate taken over the first moments would jump about, and with nothing done it would be zero
    // and the time left would divide by it. For 3000 of 8000 bytes after 1.5 s the rate is 2000
    // B/s, the remaining 5000 bytes need 2.5 s, and "0:03 left" is shown.
    if (seconds > 0.2 && r.done > 0) {
        const double rate = double(r.done) / seconds;
        text += QStringLiteral("  %1/s").arg(human(std::uint64_t(rate)));
        const double left = double(r.count - std::min(r.done, r.count)) / rate;
        text += QStringLiteral("  ") + tr("%1 left").arg(minutesSeconds(left));
    }
    return text;
}

// Rows are kept up to date in the other modes too, but only Live has a board to redraw.
void HumanOutput::changed()
{
    if (mode_ == Mode::Live)
        board_.changed();
}

// While the board is live, text has to go through it to land above the device lines; writing
// straight to the stream would mix with them.
void HumanOutput::say(const QString& text)
{
    if (mode_ == Mode::Live)
        board_.printAbove(text + u'\n');
    else
        print(err_, text + u'\n');
}

void HumanOutput::waiting(const DeviceChoice& now)
{
    if (mode_ != Mode::Quiet)
        say(Wording::waiting(now, options_));
}

void HumanOutput::devicesChosen(const std::vector<DeviceLabel>& devices)
{
    if (options_.command == Command::List)
        return;
    // Creates the rows up front, so that every chosen device shows "starting..." before its first
    // event.
    for (const DeviceLabel& device : devices)
        row(device);
    changed();
}

void HumanOutput::attached(const DeviceLabel& device, const protocol::InfoValues& values)
{
    if (options_.command == Command::List)
        return;
    if (mode_ == Mode::Plain) {
        const QString model = deviceModel(device.serial);
        say(tr("%1: bootloader %2%3, ImageStart %4, ReadLength %5, VerifyEnd %6")
                .arg(Wording::device(device), bootloaderVersion(device.serial),
                     model.isEmpty() ? QString() : QStringLiteral(" (") + model + u')')
                .arg(values.ImageStart)
                .arg(values.ReadLength)
                .arg(values.VerifyEnd));
    }
    row(device);
    changed();
}

void HumanOutput::stageStarted(const DeviceLabel& device, Stage stage, std::uint64_t count,
                               ProgressUnit)
{
    Row& r = row(device);
    r.stage = stage;
    r.count = count;
    // Bytes and clock restart with each stage; otherwise the rate and the time left would include
    // the stage before.
    r.done = 0;
    r.stageClock.start();
    if (mode_ == Mode::Plain)
        say(tr("%1: %2...").arg(Wording::device(device), Wording::stage(stage)));
    changed();
}

void HumanOutput::progressed(const DeviceLabel& device, Stage, std::uint64_t bytesDone)
{
    row(device).done = bytesDone;
    changed();
}

// Other endings get no line here, since deviceFinished reports how the device's run went.
void HumanOutput::stageEnded(const DeviceLabel& device, Stage stage, StageEnd how)
{
    if (mode_ != Mode::Plain || how != StageEnd::Done)
        return;
    say(Wording::device(device) + QStringLiteral(": ") + Wording::stageDone(stage));
}

// Builds one sentence from the result, the state left behind, the attempts and the time. It
// becomes the row's final text, and Plain or Quiet say it as a line. The warning about bytes not
// compared reads run.operation, so it relies on bytesNotCompared being nonzero only when an
// operation exists.
void HumanOutput::deviceFinished(const DeviceOutcome& outcome)
{
    if (options_.command == Command::List)
        return;
    QString text = Wording::result(options_.command, outcome);
    // The state is added only where it tells something new: the command could change memory and
    // did not end with Ok.
    if (changesMemory(options_.command) && outcome.code != ExitCode::Ok)
        text += tr("; device left %1").arg(DeviceStateText::text(outcome.state));
    if (outcome.attempts > 1)
        text += tr(" after %1 attempts").arg(outcome.attempts);
    Row& r = row(outcome.device);
    r.end = text + QStringLiteral(" (%1)").arg(Wording::seconds(outcome.run.elapsed));
    // Live has the text in its row already; Quiet repeats it only for a failure.
    if (mode_ == Mode::Plain || (mode_ == Mode::Quiet && outcome.code != ExitCode::Ok))
        say(Wording::device(outcome.device) + QStringLiteral(": ") + r.end);
    // Verified by the device's values, yet not every written byte was read back: said
    // plainly, also when quiet, so nobody takes it for a full verification.
    if (const std::uint64_t unchecked = bytesNotCompared(options_.command, outcome.run))
        say(tr("%1: warning: %2 of the %3 bytes written were never compared (the device's "
               "VerifyEnd stops the read-back before the image's end)")
                .arg(Wording::device(outcome.device), Wording::bytes(unchecked),
                     Wording::bytes(outcome.run.operation->bytesWritten)));
    changed();
}

// Said in every mode. The total counts the first try as well: with 2 retries the first repeat
// reads "attempt 2 of 3".
void HumanOutput::retrying(const DeviceOutcome& failedAttempt, int nextAttempt)
{
    say(tr("%1: %2; trying again from the start (attempt %3 of %4)")
            .arg(Wording::device(failedAttempt.device),
                 Wording::result(options_.command, failedAttempt))
            .arg(nextAttempt)
            .arg(options_.retries + 1));
}

void HumanOutput::auditLogFailed(const QString& why)
{
    say(tr("The audit log failed: %1. No unit is started any more; the ones under way finish.")
            .arg(why));
}

void HumanOutput::stopping(int signalNumber, bool again)
{
    if (again)
        say(tr("%1 again: abandoning the reports under way.").arg(Wording::signal(signalNumber)));
    else
        say(tr("%1: stopping; nothing more is sent to the devices.")
                .arg(Wording::signal(signalNumber)));
}

void HumanOutput::finished(const RunSummary& summary)
{
    if (mode_ == Mode::Live)
        board_.flush();
    if (summary.problem)
        say(Wording::problem(*summary.problem));
    // The list is the very thing that was asked for, so it is printed even when quiet; the result
    // table is not.
    if (summary.command == Command::List)
        printList(summary);
    else if (mode_ != Mode::Quiet && !summary.devices.empty())
        printTable(summary);
    // Advice for each device that could not be opened, after the tables.
    for (const DeviceOutcome& d : summary.devices) {
        if (d.access)
            print(err_, AccessAdvice::text(*d.access) + u'\n');
    }
    // After a signal the state of each device is printed even when quiet, because a stopped run
    // may have left some of them without usable firmware.
    if (summary.signal && !summary.devices.empty() && changesMemory(summary.command)) {
        for (const DeviceOutcome& d : summary.devices)
            print(err_, tr("%1: left %2").arg(Wording::device(d.device),
                                               DeviceStateText::text(d.state)) + u'\n');
    }
}

void HumanOutput::printList(const RunSummary& summary)
{
    if (summary.devices.empty()) {
        // If there was a problem, finished() has already said it, and a second message would only
        // repeat that nothing was found.
        if (!summary.problem && mode_ != Mode::Quiet)
            print(err_, tr("No bootloader present.") + u'\n');
        return;
    }
    QList<QStringList> rows;
    rows << QStringList{tr("SERIAL"), tr("MODEL"), tr("BOOTLOADER"), QStringLiteral("IMAGESTART"),
                        QStringLiteral("READLENGTH"), QStringLiteral("VERIFYEND"), tr("NODE"),
                        tr("PORT"), tr("STATE")};
    for (const DeviceOutcome& d : summary.devices) {
        // The values mean something only if the device answered; otherwise a dash stands in their
        // columns, so that a zero is not taken for a reported value.
        const bool answered = d.answered();
        const protocol::InfoValues v = d.run.attach.values;
        auto value = [&](std::uint32_t n) {
            return answered ? QString::number(n) : QStringLiteral("-");
        };
        const QString model = deviceModel(d.device.serial);
        rows << QStringList{d.device.serial.isEmpty() ? QStringLiteral("-") : d.device.serial,
                            model.isEmpty() ? QStringLiteral("-") : model,
                            bootloaderVersion(d.device.serial),
                            value(v.ImageStart),
                            value(v.ReadLength),
                            value(v.VerifyEnd),
                            d.device.node,
                            d.device.port.isEmpty() ? QStringLiteral("-") : d.device.port,
                            Wording::result(Command::List, d)};
    }
    // With --json standard output carries JSON only.
    if (!options_.json)
        print(out_, textTable(rows));
    else if (mode_ != Mode::Quiet)
        print(err_, textTable(rows));
}

void HumanOutput::printTable(const RunSummary& summary)
{
    if (mode_ == Mode::Live) {
        // The live lines have said it per device already; the table follows them.
        print(err_, QStringLiteral("\n"));
        board_.leave();
    }
    QList<QStringList> rows;
    QStringList header{tr("PORT"), tr("SERIAL"), tr("RESULT"), tr("TIME"), tr("DIFFERING")};
    // One flag governs both the header and the rows, so the DEVICE column cannot appear in one
    // without the other.
    const bool showState = changesMemory(summary.command);
    if (showState)
        header << tr("DEVICE");
    rows << header;
    for (const DeviceOutcome& d : summary.devices) {
        const std::optional<OperationResult>& o = d.run.operation;
        // The number of differing bytes counts only after a finished comparison. In other cases a
        // dash is shown, since a 0 would read as a match.
        const bool compared = o && (o->outcome == Outcome::Verified || o->outcome == Outcome::Mismatch);
        QStringList row{d.device.port.isEmpty() ? QStringLiteral("-") : d.device.port,
                        d.device.serial.isEmpty() ? QStringLiteral("-") : d.device.serial,
                        Wording::result(summary.command, d),
                        Wording::seconds(d.run.elapsed),
                        compared ? QString::number(o->differingBytes) : QStringLiteral("-")};
        if (showState)
            row << DeviceStateText::text(d.state);
        rows << row;
    }
    print(err_, textTable(rows));
}
