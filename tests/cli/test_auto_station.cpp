// SPDX-FileCopyrightText: 2026 ZELMORA BootLoader developers
// SPDX-License-Identifier: Apache-2.0

// Automatic mode over the virtual bootloader: a table of a bench's days (units present at the
// start, plugged later, staying plugged, replugged, unplugged mid-run, a "change" notice,
// the limits, the signals), each a schedule of plugs per port and the results it must give;
// then the JSON lines' unit numbers, times and totals, and udev's permission grace.

#include "StationRig.h"

#include "AutoHumanOutput.h"

#include <QJsonArray>
#include <QRegularExpression>
#include <QTest>

#include <csignal>
#include <mutex>

using namespace std::chrono_literals;
using protocol::CommandCode;

namespace {

using Setup = std::function<void(StationRig&)>;
using Schedule = std::function<void(PlugSchedule&)>;

// The image spans the whole of kMemory, so an offset into it is also an offset into a device's
// flash. bench() relies on that when it compares the two from kImageStart on.
const QByteArray kImage = patternImage(StationRig::kMemory);

// Slow enough that a schedule's step lands while the unit is still writing.
void slow(VirtualDeviceConfig& c)
{
    c.latency = 2ms;
}

// "unit port status" per result, sorted: units on several ports may end in any order.
QStringList resultLines(const StationRun& run)
{
    QStringList lines;
    // Each attempt writes its own result event, so a unit that is retried gives two lines with the
    // same unit number.
    for (const QJsonObject& r : run.events(QStringLiteral("result")))
        lines << QStringLiteral("%1 %2 %3")
                     .arg(r.value("unit").toInt())
                     .arg(r.value("port").toString(), r.value("status").toString());
    // The sort is by text, so the lists in the table must be written in text order: "1 1-1
    // communication" comes before "1 1-1 ok", and a unit 10 would come before a unit 2.
    lines.sort();
    return lines;
}

// An audit log in memory whose n-th durable record (from 0) fails, and every one after it.
class FailingLog : public AuditLog
{
public:
    // With failAt 1, record 0 is accepted and the second durable record is the first to fail.
    explicit FailingLog(int failAt) : failAt_(failAt) {}
    bool appendDurably(const QJsonObject&) override
    {
        std::lock_guard lock(mutex_);
        // The left side short-circuits, so the failure is sticky and the counter stops with it.
        // For failAt 1: the first call compares 0 with 1 and passes, the second compares 1 with 1
        // and fails, and the third fails without counting.
        failed_ = failed_ || calls_++ == failAt_;
        return !failed_;
    }
    // Records that come this way are not counted towards failAt; they only report whether a
    // durable one has failed already.
    void append(const QJsonObject&, std::function<void(bool)> done) override
    {
        bool ok = false;
        {
            // The lock is held for the read alone. The callback runs after it is released, because
            // a callback that asks failed() again would otherwise deadlock on this non-recursive
            // mutex.
            std::lock_guard lock(mutex_);
            ok = !failed_;
        }
        done(ok);
    }
    bool failed() const override
    {
        std::lock_guard lock(mutex_);
        return failed_;
    }
    QString failure() const override { return QStringLiteral("no space left on device"); }
    QString path() const override { return QStringLiteral("fake.jsonl"); }

private:
    // Mutable so that the const failed() can lock it; it guards calls_ and failed_.
    mutable std::mutex mutex_;
    const int failAt_;
    int calls_ = 0;
    bool failed_ = false;
};

} // namespace

// QtTest stores column values as meta types, so both function types must be declared before
// addColumn and QFETCH use them. The macro specialises a Qt template and has to stand at global
// scope, outside the anonymous namespace.
Q_DECLARE_METATYPE(Setup)
Q_DECLARE_METATYPE(Schedule)

class AutoStationTest : public QObject
{
    Q_OBJECT
private slots:
    void bench_data()
    {
        QTest::addColumn<QString>("options");
        QTest::addColumn<Setup>("before");     // what is plugged in before the start
        QTest::addColumn<Schedule>("schedule"); // what happens during the run
        // In the table, 0 means that each unit's last result was ok, or that no unit came. A
        // failed unit gives 5 or 6, and a signal gives 130 or 143 only if it cut a unit short.
        QTest::addColumn<int>("exitCode");
        // One entry per attempt, not per unit: bench() also compares the length of this list with
        // the summary's "attempts".
        QTest::addColumn<QStringList>("results"); // "unit port status", sorted
        // bench() looks up the device of each port named here and dereferences it, so name only
        // ports that the row plugs at some point.
        QTest::addColumn<QStringList>("untouched"); // ports whose devices got nothing at all

        const Setup nothing = [](StationRig&) {};
        const Setup oneAt11 = [](StationRig& r) { r.plug(QStringLiteral("1-1")); };
        // The scope for most rows. Port 1-9 is left out on purpose, for the row that plugs a unit
        // outside it.
        const QString ports = QStringLiteral("-p 1-1 -p 1-2 -p 1-3");

        QTest::newRow("plugged later: run once")
            << ports << nothing << Schedule([](PlugSchedule& s) {
                   s.plug("1-1").results(1).signal(SIGINT);
               })
            << 0 << QStringList{"1 1-1 ok"} << QStringList{};
        QTest::newRow("present at the start: left alone")
            << ports << oneAt11 << Schedule([](PlugSchedule& s) {
                   // The notice and the 50 ms pause give the station a chance to take the unit on
                   // 1-1 by mistake before the signal ends the run. The unit on 1-2 gets number 1,
                   // so one that is left alone uses up no number.
                   s.plug("1-2").results(1).change().pause(50ms).signal(SIGINT);
               })
            << 0 << QStringList{"1 1-2 ok"} << QStringList{"1-1"};
        QTest::newRow("present at the start with --include-present: run")
            << ports + " --include-present" << oneAt11 << Schedule([](PlugSchedule& s) {
                   s.results(1).signal(SIGINT);
               })
            << 0 << QStringList{"1 1-1 ok"} << QStringList{};
        QTest::newRow("present at the start, then replugged: run")
            << ports << oneAt11 << Schedule([](PlugSchedule& s) {
                   s.unplug("1-1").replug("1-1").results(1).signal(SIGINT);
               })
            << 0 << QStringList{"1 1-1 ok"} << QStringList{};
        QTest::newRow("stays plugged, a change notice: never run twice")
            << ports << nothing << Schedule([](PlugSchedule& s) {
                   // A second run of 1-1 after either notice would add a result line and shift the
                   // number of the unit on 1-2, so the expected "2 1-2 ok" catches both.
                   s.plug("1-1").results(1).change().change().pause(50ms).plug("1-2").results(2)
                       .pause(50ms).signal(SIGINT);
               })
            << 0 << QStringList{"1 1-1 ok", "2 1-2 ok"} << QStringList{};
        QTest::newRow("replugged: run again")
            << ports << nothing << Schedule([](PlugSchedule& s) {
                   // The pause leaves time for the removal to be noticed by itself. The next row
                   // drops it, so that removal and return can fall together.
                   s.plug("1-1").results(1).unplug("1-1").pause(20ms).replug("1-1").results(2)
                       .signal(SIGINT);
               })
            << 0 << QStringList{"1 1-1 ok", "2 1-1 ok"} << QStringList{};
        QTest::newRow("replugged within one notice: still a new unit")
            << ports << nothing << Schedule([](PlugSchedule& s) {
                   s.plug("1-1").results(1).unplug("1-1").replug("1-1").results(2)
                       .signal(SIGINT);
               })
            << 0 << QStringList{"1 1-1 ok", "2 1-1 ok"} << QStringList{};
        QTest::newRow("replugged within one notice on the same node: still a new unit")
            << ports << nothing << Schedule([](PlugSchedule& s) {
                   // The node stays the same across the replug, so a check that only compares
                   // nodes would take the new unit for the old one and leave it alone. The row
                   // expects a unit 2.
                   s.plug("1-1").results(1).replugOnSameNode("1-1").results(2).signal(SIGINT);
               })
            << 0 << QStringList{"1 1-1 ok", "2 1-1 ok"} << QStringList{};
        QTest::newRow("present at the start, replugged on the same node: run")
            << ports << oneAt11 << Schedule([](PlugSchedule& s) {
                   s.replugOnSameNode("1-1").results(1).signal(SIGINT);
               })
            << 0 << QStringList{"1 1-1 ok"} << QStringList{};
        QTest::newRow("unplugged mid-run: recorded, run from the start when back")
            << ports << nothing << Schedule([](PlugSchedule& s) {
                   // The slow device keeps the write going long enough for the unplug to land
                   // inside it. The exit code stays 5 although the second run passes: the
                   // replugged device is unit 2, and unit 1's last result remains a failure.
                   s.plug("1-1", "KX312", slow).atStage("1-1", Stage::Write).unplug("1-1")
                       .results(1).replug("1-1").results(2).signal(SIGINT);
               })
            << 5 << QStringList{"1 1-1 communication", "2 1-1 ok"} << QStringList{};
        QTest::newRow("unplugged mid-run and back at once")
            << ports << nothing << Schedule([](PlugSchedule& s) {
                   // There is no wait for a result between the unplug and the replug, so the
                   // device is back before the failed run has to be reported. Both runs must still
                   // be recorded, under separate numbers.
                   s.plug("1-1", "KX312", slow).atStage("1-1", Stage::Write).unplug("1-1")
                       .replug("1-1").results(2).signal(SIGINT);
               })
            << 5 << QStringList{"1 1-1 communication", "2 1-1 ok"} << QStringList{};
        QTest::newRow("unplugged mid-run and back at once on the same node")
            << ports << nothing << Schedule([](PlugSchedule& s) {
                   s.plug("1-1", "KX312", slow).atStage("1-1", Stage::Write)
                       .replugOnSameNode("1-1").results(2).signal(SIGINT);
               })
            << 5 << QStringList{"1 1-1 communication", "2 1-1 ok"} << QStringList{};
        QTest::newRow("one failing never holds another")
            << ports << nothing << Schedule([](PlugSchedule& s) {
                   s.plug("1-1").act([](StationRig& r) {
                        // The fault is put on the device before 1-2 and 1-3 are plugged, so the
                        // failing unit is under way or already failed when the others arrive.
                        r.device("1-1")->addFault({Fault::Kind::NoReply, CommandCode::CMD_Write, 10});
                    })
                       .plug("1-2").plug("1-3").results(3).signal(SIGINT);
               })
            << 5 << QStringList{"1 1-1 communication", "2 1-2 ok", "3 1-3 ok"} << QStringList{};
        QTest::newRow("wrong model: refused, never opened; the others go on")
            << "--all --expect-model KX3" << nothing << Schedule([](PlugSchedule& s) {
                   // The refused unit still takes number 1 and a result line, yet its port is
                   // listed as untouched: the refusal has to come without a single report reaching
                   // the device.
                   s.plug("1-1", "AB945").plug("1-2").results(2).signal(SIGINT);
               })
            << 6 << QStringList{"1 1-1 image_refused", "2 1-2 ok"} << QStringList{"1-1"};
        // Both lines carry unit number 1, and the exit code is 0 because a unit is judged by its
        // last attempt. A replug differs: it makes a new unit and leaves the earlier failure
        // standing.
        QTest::newRow("a retry: one result per attempt")
            << ports + " --retries 1" << nothing << Schedule([](PlugSchedule& s) {
                   s.plug("1-1").act([](StationRig& r) {
                        r.device("1-1")->addFault({Fault::Kind::NoReply, CommandCode::CMD_Write, 10});
                    })
                       .results(1).signal(SIGINT);
               })
            << 0 << QStringList{"1 1-1 communication", "1 1-1 ok"} << QStringList{};
        QTest::newRow("out of scope: never touched")
            << ports << nothing << Schedule([](PlugSchedule& s) {
                   // The unit outside the scope is plugged first. Had it been taken, it would have
                   // got number 1, which the row expects for 1-2.
                   s.plug("1-9").plug("1-2").results(1).pause(50ms).signal(SIGINT);
               })
            << 0 << QStringList{"1 1-2 ok"} << QStringList{"1-9"};
        QTest::newRow("scope by serial")
            << "-s KX399" << nothing << Schedule([](PlugSchedule& s) {
                   s.plug("1-1").plug("1-2", "KX399").results(1).pause(50ms).signal(SIGINT);
               })
            << 0 << QStringList{"1 1-2 ok"} << QStringList{"1-1"};
        QTest::newRow("--units reached: no more taken")
            << ports + " --units 2" << nothing << Schedule([](PlugSchedule& s) {
                   // No signal ends this schedule: the run has to stop by itself once two units
                   // are taken, with the third one plugged and untouched.
                   s.plug("1-1").plug("1-2").plug("1-3");
               })
            << 0 << QStringList{"1 1-1 ok", "2 1-2 ok"} << QStringList{"1-3"};
        QTest::newRow("--for reached with no unit")
            << ports + " --for 0.2" << nothing << Schedule([](PlugSchedule&) {}) << 0
            << QStringList{} << QStringList{};
        // The limit is 100 ms. The slow latency stretches the run so that the limit can fall
        // inside it, and the unit must still end as ok with exit code 0.
        QTest::newRow("--for reached: the unit under way finishes")
            << ports + " --for 0.1 --include-present" << Setup([](StationRig& r) {
                   r.plug(QStringLiteral("1-1"), QStringLiteral("KX312"), slow);
               })
            << Schedule([](PlugSchedule&) {}) << 0 << QStringList{"1 1-1 ok"} << QStringList{};
        QTest::newRow("SIGINT with a unit under way")
            << ports << nothing << Schedule([](PlugSchedule& s) {
                   // The fast unit on 1-2 is waited for first, so the signal finds exactly one
                   // unit still writing. The codes follow the shell convention of 128 plus the
                   // signal number: 130 for SIGINT (2), 143 for SIGTERM (15).
                   s.plug("1-1", "KX312", slow).plug("1-2").results(1)
                       .atStage("1-1", Stage::Write).signal(SIGINT);
               })
            << 130 << QStringList{"1 1-1 interrupted", "2 1-2 ok"} << QStringList{};
        QTest::newRow("SIGTERM with a unit under way")
            << ports << nothing << Schedule([](PlugSchedule& s) {
                   s.plug("1-1", "KX312", slow).atStage("1-1", Stage::Write).signal(SIGTERM);
               })
            << 143 << QStringList{"1 1-1 terminated"} << QStringList{};
        QTest::newRow("SIGINT twice: the report under way abandoned too")
            << ports << nothing << Schedule([](PlugSchedule& s) {
                   s.plug("1-1", "KX312", slow).atStage("1-1", Stage::Write).signal(SIGINT)
                       .signal(SIGINT);
               })
            << 130 << QStringList{"1 1-1 interrupted"} << QStringList{};
        QTest::newRow("SIGTERM with no unit under way")
            << ports << nothing << Schedule([](PlugSchedule& s) {
                   // With each unit finished, a signal is the normal way to end the run, so the
                   // exit code is 0 and not 143.
                   s.plug("1-1").results(1).signal(SIGTERM);
               })
            << 0 << QStringList{"1 1-1 ok"} << QStringList{};
        QTest::newRow("a signal before any unit came")
            << ports << oneAt11 << Schedule([](PlugSchedule& s) { s.signal(SIGINT); }) << 0
            << QStringList{} << QStringList{"1-1"};
    }
    // Runs one row and checks it from four sides: the exit code, the result lines, the summary's
    // totals worked out again from those lines, and the state of the virtual devices afterwards.
    void bench()
    {
        QFETCH(QString, options);
        QFETCH(Setup, before);
        QFETCH(Schedule, schedule);
        QFETCH(int, exitCode);
        QFETCH(QStringList, results);
        QFETCH(QStringList, untouched);
        StationRig rig;
        rig.writeFile(QStringLiteral("image.upg"), kImage);
        // Plugged before runAuto, so that the station finds these units already there when it
        // starts.
        before(rig);
        // The schedule needs the station, which exists only inside the callback. It is held out
        // here because the station keeps using it as an output after the callback has returned,
        // and because done() is asked after the run.
        std::optional<PlugSchedule> plugs;
        const StationRun run = rig.runAuto(
            QStringLiteral("--auto program %1/image.upg ") + options, [&](AutoStation& station) {
                plugs.emplace(rig, station);
                // The steps are filled in before the schedule is added as an output, so it is
                // complete when the first event reaches it.
                schedule(*plugs);
                station.addOutput(*plugs);
            });
        // Checked first: a row with a bad option stops here with the parser's message, instead of
        // failing later on results that never came.
        QVERIFY2(run.usage.isEmpty(), qPrintable(run.usage));
        // A step left over means the run ended before the bench's day was played out, and the
        // results below would prove less than the row claims.
        QVERIFY(plugs->done());
        QCOMPARE(int(run.code), exitCode);
        QCOMPARE(resultLines(run), results);
        QVERIFY(run.jsonErrors.isEmpty());
        const QJsonObject summary = run.summaryLine();
        QCOMPARE(summary.value("exit_code").toInt(), exitCode);
        // A unit's last result is its own; the ones before it were attempts that failed.
        QMap<QString, QString> lastPerUnit;
        // Later entries overwrite earlier ones, so this depends on the events coming in the order
        // they were written.
        for (const QJsonObject& r : run.events(QStringLiteral("result")))
            lastPerUnit[QString::number(r.value("unit").toInt())] = r.value("status").toString();
        // For the row with a retry, the two result lines give 2 attempts, 1 unit, 1 passed and 0
        // failed.
        const int passed = int(lastPerUnit.values().count(QStringLiteral("ok")));
        QCOMPARE(summary.value("units").toInt(), lastPerUnit.size());
        QCOMPARE(summary.value("attempts").toInt(), results.size());
        QCOMPARE(summary.value("passed").toInt(), passed);
        QCOMPARE(summary.value("failed").toInt(), lastPerUnit.size() - passed);
        QVERIFY(!summary.contains("devices"));
        for (const QString& port : untouched)
            QVERIFY2(rig.device(port)->receivedCount() == 0, qPrintable(port));
        for (const HidDevice* d : rig.controller.devices())
            QVERIFY2(!d->isReserved(), "every unit is let go");
        // Every unit that passed holds the image.
        for (const QJsonObject& r : run.events(QStringLiteral("result"))) {
            // A failed attempt may have left the flash partly written, so only results that are ok
            // promise its contents.
            if (r.value("status").toString() != QStringLiteral("ok"))
                continue;
            const std::vector<std::uint8_t> flash = rig.device(r.value("port").toString())->flash();
            // Bytes below kImageStart are not compared. The image holds char, which may be signed,
            // so each byte is converted first: 0x90 would otherwise be -112 on one side and 144 on
            // the other. The flash must be at least as long as the image.
            QVERIFY(std::equal(kImage.begin() + StationRig::kImageStart, kImage.end(),
                               flash.begin() + StationRig::kImageStart,
                               [](char a, std::uint8_t b) { return std::uint8_t(a) == b; }));
        }
    }

    // The JSON lines: today's events, each with the unit's number and a UTC time with
    // milliseconds; one result per unit and counts in the summary.
    void jsonLinesCarryUnitsAndTimes()
    {
        StationRig rig;
        rig.writeFile(QStringLiteral("image.upg"), kImage);
        std::optional<PlugSchedule> plugs;
        const StationRun run = rig.runAuto(
            QStringLiteral("--auto -p 1-1 --units 2 --json program %1/image.upg"),
            [&](AutoStation& station) {
                plugs.emplace(rig, station);
                // No signal is needed: the replugged device is the second unit, and --units 2 ends
                // the run after it.
                plugs->plug("1-1").results(1).unplug("1-1").pause(20ms).replug("1-1");
                station.addOutput(*plugs);
            });
        QCOMPARE(run.code, ExitCode::Ok);
        const QRegularExpression utc(
            QStringLiteral("^\\d{4}-\\d\\d-\\d\\dT\\d\\d:\\d\\d:\\d\\d\\.\\d{3}Z$"));
        QMap<int, int> attachedPerUnit;
        for (const QJsonObject& line : run.json) {
            QVERIFY2(utc.match(line.value("time").toString()).hasMatch(),
                     qPrintable(line.value("time").toString()));
            const QString event = line.value("event").toString();
            // The summary belongs to no unit, so it leaves the loop here, but only after its time
            // has been checked like the others.
            if (event == QStringLiteral("summary"))
                continue;
            // toInt() gives 0 for a missing key, and units count from 1, so this also catches an
            // event without a unit number.
            QVERIFY2(line.value("unit").toInt() >= 1, qPrintable(event));
            if (event == QStringLiteral("attached"))
                ++attachedPerUnit[line.value("unit").toInt()];
        }
        // Comparing the whole map also catches a third unit and an "attached" event written twice
        // for the same unit.
        QCOMPARE(attachedPerUnit, (QMap<int, int>{{1, 1}, {2, 1}}));
        const QJsonObject summary = run.summaryLine();
        // The whole object is compared, so statuses that did not occur must be absent and not
        // listed with a zero.
        QCOMPARE(summary.value("by_status").toObject(), (QJsonObject{{"ok", 2}}));
        QCOMPARE(summary.value("image").toObject().value("size").toInt(), kImage.size());
        // The lines for people go to the error stream even with --json.
        QVERIFY(run.err.contains(QStringLiteral("unit 2, KX312 on port 1-1: verified")));
        QVERIFY(run.err.contains(QStringLiteral("Automatic mode ended. Units: 2, 2 passed, 0 failed")));
    }

    // udev gives a new node its permissions a moment after it appears: every plug is tried
    // again at the next notice for a short while before a refusal counts.
    void everyPlugGetsTheAccessGrace()
    {
        StationRig rig;
        std::optional<PlugSchedule> plugs;
        const StationRun run = rig.runAuto(
            QStringLiteral("--auto -p 1-1 --units 2 erase"), [&](AutoStation& station) {
                plugs.emplace(rig, station);
                // The error is cleared before the notice is sent. The other way round, a station
                // that tried again on the notice would still be refused, with no further notice to
                // follow.
                auto grant = [](StationRig& r) {
                    r.device("1-1")->setOpenError(0);
                    emit r.backend.devicesChanged(); // udev's notice, once the rule has run
                };
                // Applied while the device is unplugged, so that it comes back refusing access and
                // the second plug needs the grace as much as the first.
                auto refuse = [](StationRig& r) { r.device("1-1")->setOpenError(EACCES); };
                plugs->plug("1-1", "KX312", [](VirtualDeviceConfig& c) { c.openError = EACCES; })
                    .pause(100ms).act(grant).results(1)
                    .unplug("1-1").act(refuse).pause(20ms).replug("1-1").pause(100ms).act(grant);
                station.addOutput(*plugs);
            });
        QCOMPARE(run.code, ExitCode::Ok);
        // One erase per plug: a refused attempt sends none, and the attempt after it must not
        // erase twice.
        QCOMPARE(reportsWith(*rig.device("1-1"), CommandCode::CMD_Erase), 2);
        QVERIFY(!run.err.contains(QStringLiteral("No access")));
    }

    // On a terminal: a header with the totals, one line per port in scope, each within 80
    // columns with what matters (the stage's percentage, the last result) still in it.
    void liveBoardFitsEightyColumns()
    {
        StationOptions options;
        options.command = Command::Program;
        options.autoMode = true;
        options.ports = QStringList{"1-1.2.3.4.5", "1-2"};
        MemoryStream err;
        // The output is fed by hand here, without a station or a rig, so the board depends on
        // nothing but these calls.
        AutoHumanOutput live(HumanOutput::Mode::Live, options, err.file());
        // The last value is the unit's number; the failed unit below has 40, which returns in its
        // message as "unit 40".
        DeviceLabel writing{"KX312ABCD", "1-1.2.3.4.5", "/dev/hidraw12", 41};
        live.devicesChosen({writing});
        live.stageStarted(writing, Stage::Write, 60000, ProgressUnit::Byte);
        live.progressed(writing, Stage::Write, 30000);
        DeviceOutcome failed;
        failed.device = {"KX312", "1-2", "/dev/hidraw13", 40};
        failed.code = ExitCode::Communication;
        // The attach succeeded and the operation did not, so the message has to come from the
        // operation's outcome and stage: "no reply while writing".
        failed.run.attach.outcome = Outcome::Done;
        failed.run.operation.emplace();
        failed.run.operation->outcome = Outcome::NoReply;
        failed.run.operation->stage = Stage::Write;
        failed.state = DeviceState::PartlyWritten;
        live.deviceFinished(failed);
        const QStringList board = live.board(79);
        // The header and the two ports in scope. A unit still writing counts as neither passed nor
        // failed, hence "0 passed, 1 failed".
        QCOMPARE(board.size(), 3);
        QVERIFY2(board[0].contains(QStringLiteral("0 passed, 1 failed")), qPrintable(board[0]));
        // Both ends are checked: the long port name must survive at the front and the percentage
        // (30000 of 60000) at the back, so only the text between them may be shortened.
        QVERIFY2(board[1].startsWith(QStringLiteral("1-1.2.3.4.5")) &&
                     board[1].endsWith(QStringLiteral(" 50%")),
                 qPrintable(board[1]));
        QVERIFY2(board[2].contains(QStringLiteral("no reply while writing")), qPrintable(board[2]));
        for (const QString& line : board)
            QVERIFY2(line.size() <= 79, qPrintable(line));
        // The failure also stays above the board.
        QVERIFY(err.text().contains(QStringLiteral("unit 40, KX312 on port 1-2: no reply while writing")));
    }

    // The audit log fails mid-run: the station takes no new unit, ends the one whose record
    // failed before anything touches its memory, and exits with 8. One that cannot be opened
    // at the start: refused before anything is sent.
    void auditLogFailing()
    {
        StationRig rig;
        rig.writeFile(QStringLiteral("image.upg"), kImage);
        std::optional<PlugSchedule> plugs;
        const StationRun run = rig.runAuto(
            QStringLiteral("--auto -p 1-1 -p 1-2 --log %1/audit.jsonl --json program %1/image.upg"),
            [&](AutoStation& station) {
                // The opener ignores the path and hands out a log that fails on its second durable
                // record: the unit on 1-1 gets through, the one on 1-2 does not.
                station.setAuditLogOpener(
                    [](const QString&, QString*) { return std::make_unique<FailingLog>(1); });
                plugs.emplace(rig, station);
                plugs->plug("1-1").results(1).plug("1-2");
                station.addOutput(*plugs);
            });
        QCOMPARE(run.code, ExitCode::AuditLog);
        QCOMPARE(run.result(QStringLiteral("1-1")).value("status").toString(), QStringLiteral("ok"));
        // The second unit may have been asked for its information, but nothing that erases or
        // writes may have reached it.
        QVERIFY(onlyReports(*rig.device("1-2"), {CommandCode::CMD_Info}));
        QVERIFY(run.err.contains(QStringLiteral("No new unit is taken")));

        // The second run uses the same rig and its devices keep their counts, so the totals are
        // taken here and must be unchanged afterwards.
        const std::size_t sentBefore =
            rig.device("1-1")->receivedCount() + rig.device("1-2")->receivedCount();
        // Both devices are still plugged in. Without --include-present they would be left alone in
        // any case, and the unchanged count would prove nothing about the log.
        const StationRun refused = rig.runAuto(
            QStringLiteral("--auto -p 1-1 -p 1-2 --include-present --log %1/audit.jsonl erase"),
            [](AutoStation& station) {
                station.setAuditLogOpener([](const QString&, QString* why) {
                    *why = QStringLiteral("read-only file system");
                    return std::unique_ptr<AuditLog>();
                });
            });
        QCOMPARE(refused.code, ExitCode::AuditLog);
        QCOMPARE(rig.device("1-1")->receivedCount() + rig.device("1-2")->receivedCount(),
                 sentBefore);
    }

    void imageRefusedBeforeAnything()
    {
        StationRig rig;
        rig.plug(QStringLiteral("1-1"));
        // No none.upg is written to the rig. The unit is present and in scope, so the missing
        // image is the one thing that keeps the station from touching it.
        const StationRun run =
            rig.runAuto(QStringLiteral("--auto -p 1-1 --include-present program %1/none.upg"));
        QCOMPARE(run.code, ExitCode::ImageRefused);
        QCOMPARE(rig.device("1-1")->receivedCount(), std::size_t(0));
        // A run refused this early still ends with a summary line, which gives the reason.
        QCOMPARE(run.summaryLine().value("problem").toObject().value("reason").toString(),
                 QStringLiteral("image"));
    }
};

QTEST_GUILESS_MAIN(AutoStationTest)
#include "test_auto_station.moc"
