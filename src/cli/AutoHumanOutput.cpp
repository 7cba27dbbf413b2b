// SPDX-FileCopyrightText: 2026 ZELMORA BootLoader developers
// SPDX-License-Identifier: Apache-2.0

#include "AutoHumanOutput.h"

#include "DeviceIdentity.h"
#include "Wording.h"


namespace {

// Station events become rows, one per port, and text for standard error. Each event updates its
// row in rows_ and, depending on the mode, says a line; changed() then asks the live board to
// redraw, and the board calls back into board() to compose its lines from the rows and counters.
// Live mode shows progress in the rows, plain mode as timed lines, and quiet mode leaves out the
// routine events. The event methods themselves decide what a mode leaves out, since say() prints
// whatever it is given.
constexpr int kBarWidth = 20;
constexpr int kPortWidth = 10;
constexpr int kSerialWidth = 8;

// Only after these commands does a failure message need to tell what state the memory was left in.
bool changesMemory(Command command)
{
    return command == Command::Program || command == Command::Erase;
}

QString timeOfDay()
{
    return QTime::currentTime().toString(QStringLiteral("HH:mm:ss"));
}

// Falling back to the node keeps units whose port is unknown from sharing one row under an empty
// key.
QString rowKey(const DeviceLabel& unit)
{
    return unit.port.isEmpty() ? unit.node : unit.port;
}

} // namespace

// The board keeps a callback into this object. board_ is declared after the rows, counters and
// clock that the callback reads, so they exist before it and outlive it.
AutoHumanOutput::AutoHumanOutput(Mode mode, const StationOptions& options, std::FILE* err,
                                 QObject* parent)
    : QObject(parent), mode_(mode), options_(options), err_(err),
      board_(err, [this](int width) { return board(width); })
{
    // Units per hour are measured from here, so waiting for the first unit counts as well.
    clock_.start();
    // The named sockets have their line from the start, empty until a unit comes.
    for (const QString& port : options_.ports)
        rows_[port].unit.port = port;
}

void AutoHumanOutput::print(const QString& text)
{
    board_.print(text);
}

// Finds or creates the port's row and puts the current unit's label on it. Stage and last result
// are kept; devicesChosen() clears them for a new unit.
AutoHumanOutput::Row& AutoHumanOutput::row(const DeviceLabel& unit)
{
    Row& r = rows_[rowKey(unit)];
    r.unit = unit;
    return r;
}

QString AutoHumanOutput::unitName(const DeviceLabel& unit) const
{
    return tr("unit %1, %2").arg(unit.unit).arg(Wording::device(unit));
}

QString AutoHumanOutput::headerText() const
{
    const int units = passed_ + failed_;
    QString text = tr("%1 passed, %2 failed").arg(passed_).arg(failed_);
    const double hours = double(clock_.elapsed()) / 3600000.0;
    // 8 units in 15 minutes make 8 / 0.25 = 32 units/h. The check on hours avoids dividing by zero
    // right after the start.
    if (units > 0 && hours > 0)
        text += tr(", %1 units/h").arg(double(units) / hours, 0, 'f', 0);
    return text;
}

QString AutoHumanOutput::rowText(const Row& r) const
{
    // leftJustified() pads but does not cut, so a longer port or serial pushes the rest of its
    // line to the right.
    QString text = r.unit.port.leftJustified(kPortWidth) + u' ' +
                   (r.unit.serial.isEmpty() ? QStringLiteral("-") : r.unit.serial)
                       .leftJustified(kSerialWidth) +
                   u' ';
    // Without a stage the row shows the last result. A numbered unit with no result yet has been
    // chosen but has not begun a stage; a row without a numbered unit is an empty socket.
    if (!r.stage) {
        if (r.unit.unit > 0 && r.last.isEmpty())
            return text + tr("starting...");
        return text + (r.last.isEmpty() ? tr("waiting for a unit") : r.last);
    }
    text += Wording::stage(*r.stage).leftJustified(9);
    // A count of 0 gives no ratio to draw, and leaving here also keeps the division below from
    // meeting it.
    if (*r.stage == Stage::Erase || r.count == 0)
        return text;
    // 1536 of 4096 is 0.375: 7 of 20 marks and 37%, both rounded down, so 100% appears only at the
    // full count. The cap at 1.0 keeps the number of dashes from going negative.
    const double fraction = std::min(1.0, double(r.done) / double(r.count));
    const int filled = int(fraction * kBarWidth);
    return text + u'[' + QString(filled, u'#') + QString(kBarWidth - filled, u'-') + u']' +
           QStringLiteral(" %1%").arg(int(fraction * 100), 3);
}

QStringList AutoHumanOutput::board(int width) const
{
    QStringList lines{headerText().left(width)};
    for (const auto& [key, r] : rows_)
        lines << rowText(r).left(width);
    return lines;
}

void AutoHumanOutput::changed()
{
    if (mode_ == Mode::Live)
        board_.changed();
}

// In live mode the line goes above the board, so the redrawn rows do not overwrite it. Elsewhere
// the time of day is put in front.
void AutoHumanOutput::say(const QString& text)
{
    if (mode_ == Mode::Live)
        board_.printAbove(text + u'\n');
    else
        print(timeOfDay() + u' ' + text + u'\n');
}

void AutoHumanOutput::autoStarted(const std::vector<DeviceLabel>& leftAlone)
{
    if (mode_ == Mode::Quiet)
        return;
    // Describes the filter, for example "port 1-2, 1-3; serial X". With neither ports nor serials
    // given, the scope is every port with the expected model.
    QString scope;
    if (!options_.ports.isEmpty())
        scope = tr("port %1").arg(options_.ports.join(QStringLiteral(", ")));
    if (!options_.serials.isEmpty())
        scope += (scope.isEmpty() ? QString() : QStringLiteral("; ")) +
                 tr("serial %1").arg(options_.serials.join(QStringLiteral(", ")));
    if (scope.isEmpty())
        scope = tr("every port, model %1").arg(options_.expectModel);
    say(tr("Automatic mode: %1 each unit plugged in (%2); Ctrl-C stops.")
            .arg(commandName(options_.command), scope));
    // The note goes into `last`, so the row shows it until a new unit is chosen on that port.
    for (const DeviceLabel& unit : leftAlone) {
        row(unit).last = tr("present at the start, left alone");
        say(tr("%1: present at the start, left alone until it is replugged "
               "(--include-present runs such units).")
                .arg(Wording::device(unit)));
    }
    changed();
}

// Clears what the port's previous unit left behind; the row then reads "starting..." until the
// first stage.
void AutoHumanOutput::devicesChosen(const std::vector<DeviceLabel>& units)
{
    for (const DeviceLabel& unit : units) {
        Row& r = row(unit);
        r.stage.reset();
        r.last.clear();
    }
    changed();
}

void AutoHumanOutput::attached(const DeviceLabel& unit, const protocol::InfoValues& values)
{
    if (mode_ == Mode::Plain) {
        const QString model = deviceModel(unit.serial);
        say(tr("%1: bootloader %2%3, ImageStart %4, ReadLength %5, VerifyEnd %6")
                .arg(unitName(unit), bootloaderVersion(unit.serial),
                     model.isEmpty() ? QString() : QStringLiteral(" (") + model + u')')
                .arg(values.ImageStart)
                .arg(values.ReadLength)
                .arg(values.VerifyEnd));
    }
    row(unit);
    changed();
}

// `done` goes back to 0 with the new count, or the bar would open with the previous stage's
// progress. The unit of the count is not used, as the bar shows a ratio.
void AutoHumanOutput::stageStarted(const DeviceLabel& unit, Stage stage, std::uint64_t count,
                                   ProgressUnit)
{
    Row& r = row(unit);
    r.stage = stage;
    r.count = count;
    r.done = 0;
    if (mode_ == Mode::Plain)
        say(tr("%1: %2...").arg(unitName(unit), Wording::stage(stage)));
    changed();
}

// bytesDone is the amount so far, not a step, so it replaces the old value. Progress gets no line
// in plain mode, which would flood a journal.
void AutoHumanOutput::progressed(const DeviceLabel& unit, Stage, std::uint64_t bytesDone)
{
    row(unit).done = bytesDone;
    changed();
}

// The row keeps showing the stage until the next one starts or the unit finishes. A stage that
// ended otherwise gets no line here.
void AutoHumanOutput::stageEnded(const DeviceLabel& unit, Stage stage, StageEnd how)
{
    if (mode_ == Mode::Plain && how == StageEnd::Done)
        say(tr("%1: %2 done").arg(unitName(unit), Wording::stage(stage)));
}

void AutoHumanOutput::deviceFinished(const DeviceOutcome& outcome)
{
    const bool ok = outcome.code == ExitCode::Ok;
    // The conditional picks the counter itself, and the increment applies to it. These counters
    // feed the header and the closing line.
    ++(ok ? passed_ : failed_);
    QString text = Wording::result(options_.command, outcome);
    if (changesMemory(options_.command) && !ok)
        text += tr("; device left %1").arg(DeviceStateText::text(outcome.state));
    Row& r = row(outcome.device);
    // Without this rowText() would go on drawing the bar instead of the result.
    r.stage.reset();
    r.last = text + QStringLiteral(" %1 (%2)").arg(timeOfDay(), Wording::seconds(outcome.run.elapsed));
    // A failure stays on the screen: the unit needs someone's attention.
    if (mode_ == Mode::Plain || !ok)
        say(unitName(outcome.device) + QStringLiteral(": ") + text + QStringLiteral(" (") +
            Wording::seconds(outcome.run.elapsed) + u')');
    // The advice on access is given in every mode, quiet included.
    if (outcome.access)
        say(AccessAdvice::text(*outcome.access));
    changed();
}

// Said in every mode. The failed attempt does not touch the counters, since the unit has not
// finished. With 2 retries the first repeat reads "attempt 2 of 3".
void AutoHumanOutput::retrying(const DeviceOutcome& failedAttempt, int nextAttempt)
{
    say(tr("%1: %2; trying again from the start (attempt %3 of %4)")
            .arg(unitName(failedAttempt.device),
                 Wording::result(options_.command, failedAttempt))
            .arg(nextAttempt)
            .arg(options_.retries + 1));
}

void AutoHumanOutput::auditLogFailed(const QString& why)
{
    say(tr("The audit log failed: %1. No new unit is taken; the units under way finish.")
            .arg(why));
}

// The first signal stops new units and further sending; a repeated one also gives up the reports
// under way.
void AutoHumanOutput::stopping(int signalNumber, bool again)
{
    if (again)
        say(tr("%1 again: abandoning the reports under way.").arg(Wording::signal(signalNumber)));
    else
        say(tr("%1: stopping; no new unit is taken, nothing more is sent to the units under "
               "way.")
                .arg(Wording::signal(signalNumber)));
}

void AutoHumanOutput::finished(const RunSummary& summary)
{
    if (mode_ == Mode::Live)
        board_.leave(); // the last board stays on the screen
    // A problem is told in every mode and takes the place of the totals.
    if (summary.problem) {
        say(Wording::problem(*summary.problem));
        return;
    }
    if (mode_ != Mode::Quiet && summary.totals)
        say(tr("Automatic mode ended. Units: %1, ").arg(summary.totals->units) + headerText() +
            u'.');
}
