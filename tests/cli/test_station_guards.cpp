// SPDX-FileCopyrightText: 2026 ZELMORA BootLoader developers
// SPDX-License-Identifier: Apache-2.0

// The station's safety nets over the virtual bootloader: the guards on the image and the
// model, the audit log's wiring (what is on disk before a unit's memory is touched, a log that
// fails), --retries after a communication failure, and a verification that left part of the
// written image uncompared.

#include "StationRig.h"

#include "AuditLog.h"

#include <QCryptographicHash>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QTest>

#include <mutex>

using namespace std::chrono_literals;
using protocol::CommandCode;

namespace {

// Drives the station against virtual devices and compares what it reports with what really reached
// each unit. A typical test builds a StationRig, plugs devices in, plans faults where needed, runs
// one command line and then checks the exit code, the JSON results, the error text and the reports
// the devices received. Tests of the audit log's timing swap in a FakeAuditLog, whose LogBook the
// test keeps after the run. Each record stored there carries a snapshot of the traffic so far,
// which turns the order of logging and sending into something a test can compare. Data-driven
// tests take their rows from the matching _data() slot.
const QByteArray kImage = patternImage(StationRig::kMemory);

QString sha256(const QByteArray& bytes)
{
    // toHex() gives lowercase digits, 64 of them for the 32-byte digest, so a test for capitals
    // has to convert the text itself.
    return QString::fromLatin1(QCryptographicHash::hash(bytes, QCryptographicHash::Sha256).toHex());
}

// What a fake log was given, shared with the test after the station (and the log) are gone.
struct LogBook
{
    // One append as the fake saw it. Failed appends are kept too, with `written` false, so the
    // book holds attempts and not only successes.
    struct Entry
    {
        QJsonObject record;
        bool durableCall = false; // through appendDurably
        bool written = false;
        // Every report each device had accepted when the record came, by port.
        std::map<QString, std::vector<protocol::Report>> sentBefore;
    };
    // Held while a record is counted and stored, and while written() copies the entries out.
    std::mutex mutex;
    std::vector<Entry> entries;
    // -1 plans no failure: the counters below start at 0 and only go up, so they never equal it.
    int failStartedAt = -1;  // the n-th durable append (from 0) fails
    int failFinishedAt = -1; // the n-th finished record (from 0) fails
    int durableCalls = 0;
    int finishedCalls = 0;
    // Stays set once an append has failed, and makes each later append fail as well, as if the
    // disk stayed full.
    bool failed = false;
    // Not owned. It has to be set before the station logs its first record, because note() reads
    // the plugged devices through it.
    StationRig* rig = nullptr;

    // A record counts as finished when it carries an exit code; a started record is written before
    // there is one. Both the planned failures and the tests' pairing of records rest on this.
    static bool isFinished(const QJsonObject& record) { return record.contains("exit_code"); }
    // Returns copies in the order the records came, leaving out the appends that failed, so the
    // caller can read them without holding the lock.
    std::vector<Entry> written()
    {
        std::lock_guard lock(mutex);
        std::vector<Entry> found;
        for (const Entry& e : entries) {
            if (e.written)
                found.push_back(e);
        }
        return found;
    }
};

// An audit log in memory: records each append and fails where the book says.
class FakeAuditLog : public AuditLog
{
public:
    // Shares ownership of the book, so the records outlive this log when the station destroys it.
    explicit FakeAuditLog(std::shared_ptr<LogBook> book) : book_(std::move(book)) {}

    bool appendDurably(const QJsonObject& record) override
    {
        std::lock_guard lock(book_->mutex);
        // The count is compared before it is raised: failStartedAt = 0 fails the first call, 1 the
        // second. After a failure the || stops early and the counter no longer moves.
        const bool fail = book_->failed || book_->durableCalls++ == book_->failStartedAt;
        return note(record, true, fail);
    }
    // Answers through `done` before returning. Only finished records are counted towards
    // failFinishedAt; another kind of record fails here only if the log has failed already.
    void append(const QJsonObject& record, std::function<void(bool)> done) override
    {
        bool ok = false;
        {
            std::lock_guard lock(book_->mutex);
            bool fail = book_->failed;
            if (LogBook::isFinished(record))
                fail = fail || book_->finishedCalls++ == book_->failFinishedAt;
            ok = note(record, false, fail);
        }
        // Called after the inner block has released the mutex. std::mutex is not recursive, so a
        // callback that logged again from here would otherwise lock it twice on the same thread.
        done(ok);
    }
    bool failed() const override { return book_->failed; }
    QString failure() const override
    {
        return book_->failed ? QStringLiteral("no space left on device") : QString();
    }
    QString path() const override { return QStringLiteral("fake.jsonl"); }

private:
    // Stores the record together with the traffic at this moment, then reports whether it counts
    // as written. The caller must hold the book's mutex; both append methods do.
    bool note(const QJsonObject& record, bool durableCall, bool fail)
    {
        LogBook::Entry entry{record, durableCall, !fail, {}};
        // The reports are taken for each plugged device, not just the one the record is about, so
        // a test can look up the port it needs.
        for (const auto& [port, device] : book_->rig->plugged)
            entry.sentBefore[port] = device->received();
        book_->entries.push_back(entry);
        if (fail)
            book_->failed = true;
        return !fail;
    }
    std::shared_ptr<LogBook> book_;
};

// Sets the station up with a fake log over `book`.
std::function<void(Station&)> withLog(const std::shared_ptr<LogBook>& book)
{
    // The lambda is handed to rig.run(), which gives it the station to prepare. Both lambdas copy
    // the shared pointer, so the book stays valid however long the station keeps the opener.
    return [book](Station& station) {
        // The path from --log is ignored and the error text is left alone: this opener always
        // succeeds, and failures come later, from the appends.
        station.setAuditLogOpener([book](const QString&, QString*) {
            return std::make_unique<FakeAuditLog>(book);
        });
    };
}

// True when each report's command byte is one of `allowed`. An empty list of reports passes as
// well, so a caller that needs traffic to have happened must check for that separately.
bool onlyIn(const std::vector<protocol::Report>& reports,
            std::initializer_list<CommandCode> allowed)
{
    for (const protocol::Report& r : reports) {
        if (std::none_of(allowed.begin(), allowed.end(), [&](CommandCode c) {
                return r[protocol::out::Command] == std::uint8_t(c);
            }))
            return false;
    }
    return true;
}

} // namespace

// Lets a Fault travel inside a QVariant, which is how the "fault" column of retries_data() reaches
// QFETCH in retries().
Q_DECLARE_METATYPE(Fault)

class StationGuardsTest : public QObject
{
    Q_OBJECT
private slots:
    // The rows differ in who is refused: nobody, one unit, or the whole run. `written` names the
    // ports that must still be programmed, and `reason` is filled only when the run as a whole is
    // refused.
    void guards_data()
    {
        QTest::addColumn<QString>("options");
        QTest::addColumn<QString>("serial2"); // of the device on 1-2; 1-1 has KX312
        QTest::addColumn<int>("exitCode");
        QTest::addColumn<QStringList>("written"); // ports whose memory was programmed
        QTest::addColumn<QString>("reason");      // the summary's problem, if any
        const QString good = sha256(kImage);
        const QStringList both{"1-1", "1-2"};
        QTest::newRow("sha256 matches") << "--expect-sha256 " + good << "KX313" << 0 << both << "";
        // toHex() yields lowercase, so this row passes only if the guard ignores the case of the
        // digits.
        QTest::newRow("sha256 in capitals")
            << "--expect-sha256 " + good.toUpper() << "KX313" << 0 << both << "";
        // A wrong image concerns every unit, so neither port is programmed and the problem stands
        // in the summary rather than in a unit's result.
        QTest::newRow("sha256 of another image")
            << "--expect-sha256 " + sha256("other") << "KX313" << 6 << QStringList{}
            << "image_sha256";
        QTest::newRow("model matches both") << "--expect-model KX3" << "KX313" << 0 << both << "";
        // KX3 is matched as the beginning of the serial: KX312 on 1-1 passes, AB945 on 1-2 does
        // not. One refused unit makes the exit code 6 but does not keep the other from being
        // programmed, and the summary names no problem.
        QTest::newRow("model matches one")
            << "--expect-model KX3" << "AB945" << 6 << QStringList{"1-1"} << "";
        QTest::newRow("both guards, one model wrong")
            << "--expect-model KX3 --expect-sha256 " + good << "AB945" << 6 << QStringList{"1-1"}
            << "";
    }
    // Each port takes one of three paths in the loop: programmed, untouched because the image was
    // refused, or untouched because its own model was refused. The last one alone has refusal
    // fields to check.
    void guards()
    {
        QFETCH(QString, options);
        QFETCH(QString, serial2);
        QFETCH(int, exitCode);
        QFETCH(QStringList, written);
        QFETCH(QString, reason);
        StationRig rig;
        rig.plug(QStringLiteral("1-1"), QStringLiteral("KX312"));
        rig.plug(QStringLiteral("1-2"), serial2);
        const QString image = rig.writeFile(QStringLiteral("image.upg"), kImage);
        const StationRun run =
            rig.run(QStringLiteral("program --all --json ") + image + u' ' + options);
        QCOMPARE(int(run.code), exitCode);
        QVERIFY(run.jsonErrors.isEmpty());
        // A summary without a problem gives an empty string through this chain of lookups, which
        // equals the "" of the rows that expect none.
        QCOMPARE(run.summaryLine().value("problem").toObject().value("reason").toString(), reason);
        for (const QString port : {"1-1", "1-2"}) {
            VirtualDevice& device = *rig.device(port);
            if (written.contains(port)) {
                QCOMPARE(run.result(port).value("outcome").toString(), QStringLiteral("verified"));
                continue;
            }
            // A refused unit is sent nothing at all, not even the info request.
            QCOMPARE(device.receivedCount(), std::size_t(0));
            // With the image refused, the reason is in the summary; the checks below are for a
            // refusal of this unit by its model.
            if (!reason.isEmpty())
                continue;
            const QJsonObject refused = run.result(port);
            QCOMPARE(refused.value("refusal").toString(), QStringLiteral("wrong_model"));
            QCOMPARE(refused.value("outcome").toString(), QStringLiteral("refused"));
            QCOMPARE(refused.value("device_state").toString(), QStringLiteral("unchanged"));
            QCOMPARE(refused.value("exit_code").toInt(), 6);
            QVERIFY(run.err.contains(QStringLiteral("refused: not the expected model")));
        }
        if (reason == QStringLiteral("image_sha256")) {
            QVERIFY(run.err.contains(QStringLiteral("is not the expected image")));
            // The message must also show the hash of the file that was actually given, so the
            // operator can compare it with the expected one.
            QVERIFY(run.err.contains(sha256(kImage)));
        }
        // Holds for refused units as well as programmed ones: a reservation left behind would show
        // here.
        for (const HidDevice* d : rig.controller.devices())
            QVERIFY2(!d->isReserved(), "every device is let go");
    }

    // Each row pairs a command line with a fragment of the usage message it must produce. The rows
    // cover malformed values, options given to a command they do not fit, and an option that needs
    // another one.
    void badGuardsAreUsageErrors_data()
    {
        QTest::addColumn<QString>("line");
        QTest::addColumn<QString>("says");
        QTest::newRow("sha256 too short") << "program x.upg --expect-sha256 abc" << "64 hex digits";
        // Right length, wrong digits: 'g' is the first letter past the hex range, so a check of
        // the length alone would let this through.
        QTest::newRow("sha256 not hex")
            << "program x.upg --expect-sha256 " + QString(64, u'g') << "64 hex digits";
        QTest::newRow("sha256 for erase") << "erase --expect-sha256 " + sha256("x")
                                          << "'program' and 'verify' only";
        QTest::newRow("model empty") << "erase --expect-model=" << "needs a model code";
        QTest::newRow("log for list") << "list --log x.jsonl" << "keeps no audit log";
        QTest::newRow("retries for report") << "report a.jsonl --retries 1"
                                            << "does not apply to 'report'";
        QTest::newRow("operator without log") << "erase --operator ann" << "need --log";
        // 11 is the first value above the allowed range of 0 to 10.
        QTest::newRow("retries too many") << "erase --retries 11" << "from 0 to 10";
        QTest::newRow("retries not a number") << "erase --retries x" << "from 0 to 10";
    }
    // No device is plugged and no image is written: the line has to be rejected from its text
    // alone.
    void badGuardsAreUsageErrors()
    {
        QFETCH(QString, line);
        QFETCH(QString, says);
        StationRig rig;
        const StationRun run = rig.run(line);
        QVERIFY2(run.usage.contains(says), qPrintable(run.usage));
    }

    // Programs one unit and reads the order of events from the snapshots in the two log records,
    // because the device's final traffic alone could not tell whether the erase came before or
    // after the started record.
    void startIsDurableBeforeTheMemoryIsTouched()
    {
        StationRig rig;
        auto book = std::make_shared<LogBook>();
        book->rig = &rig;
        rig.plug(QStringLiteral("1-1"));
        const QString image = rig.writeFile(QStringLiteral("image.upg"), kImage);
        const StationRun run =
            rig.run(QStringLiteral("program --json --log %1/log.jsonl ") + image, withLog(book));
        QCOMPARE(run.code, ExitCode::Ok);
        const std::vector<LogBook::Entry> records = book->written();
        QCOMPARE(records.size(), std::size_t(2));
        // started: durable, after the info exchange, before the erase.
        QVERIFY(records[0].durableCall);
        QVERIFY(!LogBook::isFinished(records[0].record));
        const auto& before = records[0].sentBefore.at(QStringLiteral("1-1"));
        // Needed because onlyIn() accepts an empty list; without it, a record written before the
        // info exchange would pass too.
        QVERIFY(!before.empty());
        QVERIFY(onlyIn(before, {CommandCode::CMD_Info}));
        // finished: the result's fields, once everything was sent.
        QVERIFY(LogBook::isFinished(records[1].record));
        // The snapshot is as long as the final count, so nothing was sent to the unit after its
        // finished record was made.
        QCOMPARE(records[1].sentBefore.at(QStringLiteral("1-1")).size(),
                 rig.device(QStringLiteral("1-1"))->receivedCount());
        const QJsonObject result = run.result(QStringLiteral("1-1"));
        // The log and the JSON output must tell the same story about a unit, field by field.
        for (const QString field : {"exit_code", "status", "outcome", "device_state",
                                    "bytes_written", "bytes_compared", "attempts"})
            QCOMPARE(records[1].record.value(field), result.value(field));
    }

    // The first durable append fails, so the unit stops between the info exchange and the erase.
    // The result is a refusal with the memory unchanged, and the three retries allowed are not
    // used: a failed log is not a communication failure.
    void logThatCannotStartAUnit()
    {
        StationRig rig;
        auto book = std::make_shared<LogBook>();
        book->rig = &rig;
        book->failStartedAt = 0;
        auto device = rig.plug(QStringLiteral("1-1"));
        const QString image = rig.writeFile(QStringLiteral("image.upg"), kImage);
        const StationRun run = rig.run(
            QStringLiteral("program --json --retries 3 --log %1/log.jsonl ") + image, withLog(book));
        QCOMPARE(run.code, ExitCode::AuditLog);
        // The started record follows the info exchange, so that one command has been sent by the
        // time the log fails; an erase here would mean an unlogged change.
        QVERIFY(onlyReports(*device, {CommandCode::CMD_Info}));
        const QJsonObject result = run.result(QStringLiteral("1-1"));
        QCOMPARE(result.value("refusal").toString(), QStringLiteral("audit_log"));
        QCOMPARE(result.value("device_state").toString(), QStringLiteral("unchanged"));
        QCOMPARE(result.value("attempts").toInt(), 1);
        QCOMPARE(run.summaryLine().value("status").toString(), QStringLiteral("audit_log"));
        QCOMPARE(run.summaryLine().value("problem").toObject().value("reason").toString(),
                 QStringLiteral("audit_log"));
        QVERIFY(run.err.contains(QStringLiteral("no space left on device")));
    }

    // Here the log fails before it exists, so the device gets not even the info request, unlike a
    // log that fails at the started record.
    void logThatCannotBeOpened()
    {
        StationRig rig;
        auto device = rig.plug(QStringLiteral("1-1"));
        const StationRun run =
            rig.run(QStringLiteral("erase --json --log %1/log.jsonl"), [](Station& station) {
                // A null log together with a text in `why` is how an opener reports failure; the
                // text has to reach the operator's error output.
                station.setAuditLogOpener([](const QString& path, QString* why) {
                    *why = path + QStringLiteral(": read-only file system");
                    return std::unique_ptr<AuditLog>();
                });
            });
        QCOMPARE(run.code, ExitCode::AuditLog);
        QCOMPARE(device->receivedCount(), std::size_t(0));
        QVERIFY(run.err.contains(QStringLiteral("read-only file system")));
        // Pins the number behind ExitCode::AuditLog, which scripts see as the process's exit
        // status.
        QCOMPARE(run.summaryLine().value("exit_code").toInt(), 8);
    }

    // Uses the station's own log instead of the fake and reads the file back. The one missing
    // reply makes the first attempt fail, and --retries 1 allows the second, so two attempts leave
    // two pairs of records.
    void realLogOnDisk()
    {
        StationRig rig;
        auto device = rig.plug(QStringLiteral("1-1"));
        device->addFault({Fault::Kind::NoReply, CommandCode::CMD_Write, 10});
        const QString image = rig.writeFile(QStringLiteral("image.upg"), kImage);
        const StationRun run = rig.run(
            QStringLiteral("program --json --retries 1 --station bench-7 --operator ann "
                           "--log %1/audit.jsonl ") + image);
        QCOMPARE(run.code, ExitCode::Ok);
        QFile file(rig.path(QStringLiteral("audit.jsonl")));
        QVERIFY(file.open(QIODevice::ReadOnly));
        const QList<QByteArray> lines = file.readAll().split('\n');
        // Four records, each ended by a newline, split into five parts, the last of them empty. A
        // missing final newline or an extra record changes the count.
        QCOMPARE(lines.size(), 5); // two pairs, then the empty rest after the last newline
        QStringList events;
        for (int i = 0; i < 4; ++i) {
            const QJsonObject record = QJsonDocument::fromJson(lines[i]).object();
            events << record.value("event").toString();
            // Integer division pairs the lines: i = 0 and 1 give attempt 1, i = 2 and 3 give
            // attempt 2.
            QCOMPARE(record.value("attempt").toInt(), i / 2 + 1);
            QCOMPARE(record.value("station").toString(), QStringLiteral("bench-7"));
            QCOMPARE(record.value("operator").toString(), QStringLiteral("ann"));
            QCOMPARE(record.value("port").toString(), QStringLiteral("1-1"));
        }
        QCOMPARE(events, QStringList({"started", "finished", "started", "finished"}));
        QCOMPARE(QJsonDocument::fromJson(lines[1]).object().value("outcome").toString(),
                 QStringLiteral("no_reply"));
        QCOMPARE(QJsonDocument::fromJson(lines[3]).object().value("outcome").toString(),
                 QStringLiteral("verified"));

        // A log that cannot be made: refused before anything is sent.
        const std::size_t sent = device->receivedCount();
        const StationRun refused =
            rig.run(QStringLiteral("erase --log %1/no-such-folder/audit.jsonl"));
        QCOMPARE(refused.code, ExitCode::AuditLog);
        QCOMPARE(device->receivedCount(), sent);
        QVERIFY(refused.err.contains(QStringLiteral("no-such-folder")));
    }

    void logFailingMidRun()
    {
        // The fast unit's finished record fails; the slow one, under way, finishes and is
        // reported, but is not tried again although --retries would allow it.
        StationRig rig;
        auto book = std::make_shared<LogBook>();
        book->rig = &rig;
        // Fails whichever finished record comes first; the latency given to 1-2 below is what
        // makes that the record of 1-1.
        book->failFinishedAt = 0;
        rig.plug(QStringLiteral("1-1"));
        auto slow = rig.plug(QStringLiteral("1-2"), QStringLiteral("KX313"),
                             [](VirtualDeviceConfig& c) { c.latency = 2ms; });
        // Gives the slow unit a failure that --retries 2 would normally repeat. One attempt in the
        // result then shows that the failed log stopped the retries.
        slow->addFault({Fault::Kind::NoReply, CommandCode::CMD_Write, 60});
        const QString image = rig.writeFile(QStringLiteral("image.upg"), kImage);
        const StationRun run = rig.run(
            QStringLiteral("program --all --json --retries 2 --log %1/log.jsonl ") + image,
            withLog(book));
        QCOMPARE(run.code, ExitCode::AuditLog);
        // The unit's own outcome stays what happened to its memory; the log's failure shows in the
        // run's exit code and in the summary.
        QCOMPARE(run.result(QStringLiteral("1-1")).value("outcome").toString(),
                 QStringLiteral("verified"));
        const QJsonObject failed = run.result(QStringLiteral("1-2"));
        QCOMPARE(failed.value("outcome").toString(), QStringLiteral("no_reply"));
        QCOMPARE(failed.value("attempts").toInt(), 1);
        // Each attempt starts with an erase, so a single erase report confirms from the device's
        // side that there was no second attempt.
        QCOMPARE(reportsWith(*slow, CommandCode::CMD_Erase), 1);
        QVERIFY(run.err.contains(QStringLiteral("The audit log failed")));
        QCOMPARE(run.summaryLine().value("problem").toObject().value("reason").toString(),
                 QStringLiteral("audit_log"));
    }

    // The runs use --retries 2, so three attempts are the most a row can expect. Exit code 5 is a
    // communication failure and 1 a mismatch.
    void retries_data()
    {
        QTest::addColumn<Fault>("fault");
        QTest::addColumn<int>("exitCode");
        QTest::addColumn<int>("attempts");
        QTest::newRow("one dropped reply, then success")
            << Fault{Fault::Kind::NoReply, CommandCode::CMD_Write, 10} << 0 << 2;
        QTest::newRow("one failed write, then success")
            << Fault{Fault::Kind::WriteFailure, CommandCode::CMD_Write, 10, EIO} << 0 << 2;
        // Differs from the first row by the last field, which keeps the fault in force: all three
        // attempts fail and the code stays 5.
        QTest::newRow("no reply every time") << Fault{Fault::Kind::NoReply, CommandCode::CMD_Write,
                                                      10, 0, true}
                                             << 5 << 3;
        // Also ends with code 5, but the device is gone, so there is nothing to try again on.
        QTest::newRow("unplugged: not tried again")
            << Fault{Fault::Kind::Unplug, CommandCode::CMD_Write, 5} << 5 << 1;
        // The unit answered and its data differed. That is a verdict on the unit, not a lost
        // exchange, so it is not repeated.
        QTest::newRow("mismatch: not tried again")
            << Fault{Fault::Kind::CorruptData, CommandCode::CMD_Read, 40, 3} << 1 << 1;
    }
    void retries()
    {
        QFETCH(Fault, fault);
        QFETCH(int, exitCode);
        QFETCH(int, attempts);
        StationRig rig;
        auto book = std::make_shared<LogBook>();
        book->rig = &rig;
        auto device = rig.plug(QStringLiteral("1-1"));
        device->addFault(fault);
        const QString image = rig.writeFile(QStringLiteral("image.upg"), kImage);
        const StationRun run = rig.run(
            QStringLiteral("program --json --retries 2 --log %1/log.jsonl ") + image, withLog(book));
        QCOMPARE(int(run.code), exitCode);
        const QJsonObject result = run.result(QStringLiteral("1-1"));
        QCOMPARE(result.value("attempts").toInt(), attempts);
        // However many attempts were made, the output has one result for the unit.
        QCOMPARE(run.events(QStringLiteral("result")).size(), 1);
        // Every attempt runs the whole command from the start, and is logged as a pair.
        QCOMPARE(reportsWith(*device, CommandCode::CMD_Erase), attempts);
        const std::vector<LogBook::Entry> records = book->written();
        // A started and a finished record for each attempt: three attempts give six records, with
        // attempt i + 1 at positions 2i and 2i + 1.
        QCOMPARE(int(records.size()), 2 * attempts);
        QStringList ids;
        for (int i = 0; i < attempts; ++i) {
            QVERIFY(!LogBook::isFinished(records[2 * i].record));
            QVERIFY(LogBook::isFinished(records[2 * i + 1].record));
            QCOMPARE(records[2 * i].record.value("attempt").toInt(), i + 1);
            QCOMPARE(records[2 * i + 1].record.value("attempt").toInt(), i + 1);
            ids << records[2 * i].record.value("id").toString();
        }
        // Each attempt needs an id of its own; a repeated one would shrink the list below the
        // number of attempts.
        ids.removeDuplicates();
        QCOMPARE(ids.size(), attempts);
        if (attempts > 1) {
            // "of 3" counts the first attempt plus the two retries.
            QVERIFY2(run.err.contains(QStringLiteral("trying again from the start (attempt 2 of 3)")),
                     qPrintable(run.err));
            QVERIFY(run.err.contains(QStringLiteral("after %1 attempts").arg(attempts)));
        }
        for (const HidDevice* d : rig.controller.devices())
            QVERIFY2(!d->isReserved(), "every device is let go");
    }

    // The device says where verification ends. Moving that end 1000 bytes below the top of the
    // memory leaves 1000 written bytes uncompared.
    void partialVerification_data()
    {
        QTest::addColumn<int>("verifyEnd");
        QTest::addColumn<int>("notCompared");
        QTest::newRow("everything compared") << int(StationRig::kMemory) << 0;
        QTest::newRow("the last 1000 bytes not") << int(StationRig::kMemory) - 1000 << 1000;
    }
    void partialVerification()
    {
        QFETCH(int, verifyEnd);
        QFETCH(int, notCompared);
        StationRig rig;
        rig.plug(QStringLiteral("1-1"), QStringLiteral("KX312"),
                 [&](VirtualDeviceConfig& c) { c.info.VerifyEnd = std::uint32_t(verifyEnd); });
        const QString image = rig.writeFile(QStringLiteral("image.upg"), kImage);
        const StationRun run = rig.run(QStringLiteral("program --json ") + image);
        // The device's values decide: what was compared matched.
        QCOMPARE(run.code, ExitCode::Ok);
        const QJsonObject result = run.result(QStringLiteral("1-1"));
        QCOMPARE(result.value("outcome").toString(), QStringLiteral("verified"));
        QCOMPARE(result.value("bytes_not_compared").toInt(), notCompared);
        // The reported gap must agree with the two counts it comes from, not just with the
        // expected number.
        QCOMPARE(result.value("bytes_written").toInt() - result.value("bytes_compared").toInt(),
                 notCompared);
        // Compares two truth values, so it checks both ways: the warning is there when bytes were
        // left out, and absent, even as "0 of the 6000", when none were.
        QCOMPARE(run.err.contains(QStringLiteral("warning: %1 of the 6000 bytes written were "
                                                 "never compared")
                                      .arg(notCompared)),
                 notCompared > 0);
        // Also when quiet: it is not progress.
        const StationRun quiet = rig.run(QStringLiteral("program -q ") + image);
        QCOMPARE(quiet.err.contains(QStringLiteral("never compared")), notCompared > 0);
    }

    // Fixes the order Communication, AuditLog, Interrupted from least to most severe.
    // logFailingMidRun() depends on it: one unit there ends with no reply, yet the run must end
    // with the audit log's code.
    void auditLogRanksAboveCommunication()
    {
        QCOMPARE(mostSevere(ExitCode::Communication, ExitCode::AuditLog), ExitCode::AuditLog);
        QCOMPARE(mostSevere(ExitCode::AuditLog, ExitCode::Interrupted), ExitCode::Interrupted);
        QCOMPARE(exitCodeName(ExitCode::AuditLog), QStringLiteral("audit_log"));
    }
};

// Runs the slots with a QCoreApplication, so no display is needed. The .moc include after it is
// required because the Q_OBJECT class is defined in this .cpp and not in a header.
QTEST_GUILESS_MAIN(StationGuardsTest)
#include "test_station_guards.moc"
