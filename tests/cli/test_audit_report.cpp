// SPDX-FileCopyrightText: 2026 ZELMORA BootLoader developers
// SPDX-License-Identifier: Apache-2.0

// zelmora-flash report: a small log with finished, failed and interrupted attempts and with
// torn and foreign lines, through the real program (table, JSON Lines, local time) and a
// log that cannot be read.

#include "AuditReport.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>

namespace {

// 64 characters, as long as a SHA-256 in hex. The two values differ so that the report has two
// images to keep apart.
const QString kS1(64, u'1');
const QString kS2(64, u'2');

// An empty sha256 makes the attempt an erase: the command changes and the image is null. Otherwise
// it is a program attempt with an image object.
QByteArray started(const QString& id, const QString& port, const QString& sha256,
                   const QString& time)
{
    QJsonObject o{{"schema", 1},
                  {"event", "started"},
                  {"id", id},
                  {"port", port},
                  {"serial", "KX312"},
                  {"start_time", time},
                  {"command", sha256.isEmpty() ? "erase" : "program"}};
    // A default QJsonValue is null, so the image key is present even when there is no image.
    o.insert("image",
             sha256.isEmpty() ? QJsonValue() : QJsonObject{{"path", "fw.upg"}, {"sha256", sha256}});
    return QJsonDocument(o).toJson(QJsonDocument::Compact) + '\n';
}

// Carries no start time, command or image. A reader can get those only from the started record
// with the same id, which is what ties the two together.
QByteArray finished(const QString& id, const QString& port, int exitCode)
{
    return QJsonDocument(QJsonObject{{"schema", 1},
                                     {"event", "finished"},
                                     {"id", id},
                                     {"port", port},
                                     {"exit_code", exitCode}})
               .toJson(QJsonDocument::Compact) +
           '\n';
}

// Attempts A (passed), B (mismatch), C (never finished), D (an erase, no reply); lines 4 and
// 7 foreign, 8 and 11 torn.
QByteArray fixture()
{
    // Line by line: A and B start (1, 2), A ends (3), foreign text (4), B ends (5), C starts (6),
    // a valid object with another event (7), a cut record (8), D starts and ends (9, 10), then 40
    // NULs with no newline (11).
    return started("A", "1-1.2", kS1, "2026-03-01T09:15:00.000Z") +
           started("B", "1-1.3", kS1, "2026-03-01T09:20:00.000Z") + finished("A", "1-1.2", 0) +
           "a line some other program left here\n" + finished("B", "1-1.3", 1) +
           started("C", "1-1.2", kS2, "2026-03-01T10:05:00.000Z") +
           "{\"schema\":1,\"event\":\"device\",\"serial\":\"KX312\"}\n" +
           "{\"schema\":1,\"event\":\"fini\n" +
           started("D", "1-1.3", QString(), "2026-03-01T10:30:00.000Z") +
           finished("D", "1-1.3", 5) + QByteArray(40, '\0');
}

struct Run
{
    // Stays -1 for a run that did not exit normally, so it cannot be taken for one of the
    // program's exit codes.
    int code = -1;
    QString out;
    QString err;
};

// Runs the program's report command with a fixed language and the given time zone, then collects
// its exit code and both output streams.
Run report(const QStringList& arguments, const QString& tz = QStringLiteral("UTC"))
{
    QProcess process;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // LC_ALL and LANGUAGE would take precedence over LANG, so they are removed below. Otherwise
    // the texts compared here could follow the language of the machine.
    env.insert(QStringLiteral("LANG"), QStringLiteral("C.UTF-8"));
    env.remove(QStringLiteral("LANGUAGE"));
    env.remove(QStringLiteral("LC_ALL"));
    env.insert(QStringLiteral("TZ"), tz);
    process.setProcessEnvironment(env);
    process.start(QStringLiteral(ZELMORA_FLASH_SIM),
                  QStringList{QStringLiteral("report")} + arguments);
    process.waitForFinished(60000);
    return {process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1,
            QString::fromUtf8(process.readAllStandardOutput()),
            QString::fromUtf8(process.readAllStandardError())};
}

// The table's lines with their columns one blank apart.
QStringList rows(const QString& text)
{
    // Column widths depend on the contents, so runs of blanks are collapsed and the ends trimmed
    // before lines are compared.
    QStringList out;
    for (const QString& line : text.split(u'\n'))
        out << line.simplified();
    return out;
}

} // namespace

class AuditReportTest : public QObject
{
    Q_OBJECT
private:
    // Lives as long as the test object, so the log inside it is there for every test and is
    // removed at the end.
    QTemporaryDir dir_;
    QString log_;

private slots:
    // Qt Test calls this once before the first test. The tests share the file, so none of them may
    // change it.
    void initTestCase()
    {
        log_ = dir_.filePath(QStringLiteral("bench.jsonl"));
        QFile f(log_);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(fixture());
    }

    // Calls the reader directly, without starting the program, so a wrong count here points at the
    // reader and not at the output.
    void tallies()
    {
        AuditReader reader;
        reader.readFile(log_);
        const AuditSummary s = reader.summary();
        QCOMPARE(s.files, 1);
        QCOMPARE(s.total.attempts, 4);
        QCOMPARE(s.total.passed, 1);
        // B ended with exit code 1 and D with 5: any code but 0 among these counts as failed.
        QCOMPARE(s.total.failed, 2);
        QCOMPARE(s.total.interrupted, 1);
        QCOMPARE(s.byImage.at(kS1).passed, 1);
        QCOMPARE(s.byImage.at(kS1).failed, 1);
        QCOMPARE(s.byImage.at(kS2).interrupted, 1);
        // Attempts without an image are gathered under an empty key; here that is the erase D.
        QCOMPARE(s.byImage.at(QString()).failed, 1);
        QCOMPARE(s.byPort.at("1-1.3").failed, 2);
        QCOMPARE(s.byPort.at("1-1.2").passed, 1);
        QCOMPARE(int(s.byHour.size()), 2);
        // Times are cut down to the hour. A at 09:15 and B at 09:20 share the first entry, while C
        // at 10:05 and D at 10:30 make the second.
        QCOMPARE(s.byHour.begin()->first, QDateTime(QDate(2026, 3, 1), QTime(9, 0), Qt::UTC));
        QCOMPARE(s.byHour.begin()->second.attempts, 2);
        QCOMPARE(int(s.unfinished.size()), 1);
        QCOMPARE(s.unfinished[0].id, QStringLiteral("C"));
        QCOMPARE(s.unfinished[0].place.line, 6);
        QCOMPARE(s.unfinished[0].port, QStringLiteral("1-1.2"));
        QList<std::pair<qint64, AuditSkippedLine::Why>> skipped;
        for (const AuditSkippedLine& line : s.skipped)
            skipped.append({line.place.line, line.why});
        using Why = AuditSkippedLine::Why;
        QCOMPARE(skipped,
                 (QList<std::pair<qint64, Why>>{
                     {4, Why::Foreign}, {7, Why::Foreign}, {8, Why::Torn}, {11, Why::Torn}}));

        // The attempt finished in the next log: read together, it passed.
        reader.addLog(QStringLiteral("next.jsonl"), finished("C", "1-1.2", 0));
        // The same reader can be summed up again after more input. C's end joins the start from
        // the first log, so there are still 4 attempts, with one moved from interrupted to passed.
        const AuditSummary both = reader.summary();
        QCOMPARE(both.files, 2);
        QCOMPARE(both.total.attempts, 4);
        QCOMPARE(both.total.passed, 2);
        QCOMPARE(both.total.interrupted, 0);
    }

    void table()
    {
        const Run run = report({log_});
        QCOMPARE(run.code, 0);
        // Skipped lines are part of the report itself: they neither change the exit code nor put
        // anything on the error stream.
        QVERIFY2(run.err.isEmpty(), qPrintable(run.err));
        const QStringList lines = rows(run.out);
        // The percentage is failed out of passed plus failed, leaving interrupted attempts out.
        // The first image has 1 of 2, so 50.0%. The hour 10:00 has one failed and one interrupted,
        // so 100.0%. The second image has only an interrupted attempt, so there is nothing to
        // divide by and a dash stands there.
        for (const QString& expected :
             {QStringLiteral("Attempts: 4 (1 passed, 2 failed, 1 interrupted). Logs read: 1."),
              QStringLiteral("Lines skipped: 2 torn, 2 foreign (listed below)."),
              QStringLiteral("Image SHA-256 Attempts Passed Failed Interrupted Failed %"),
              kS1 + QStringLiteral(" 2 1 1 0 50.0%"), kS2 + QStringLiteral(" 1 0 0 1 -"),
              QStringLiteral("(no image) 1 0 1 0 100.0%"), QStringLiteral("1-1.2 2 1 0 1 0.0%"),
              QStringLiteral("1-1.3 2 0 2 0 100.0%"),
              QStringLiteral("Hour (UTC) Attempts Passed Failed Interrupted Failed %"),
              QStringLiteral("2026-03-01 09:00 2 1 1 0 50.0%"),
              QStringLiteral("2026-03-01 10:00 2 0 1 1 100.0%"),
              QStringLiteral("2026-03-01 10:05:00 1-1.2 KX312 C ") + log_ + QStringLiteral(":6"),
              log_ + QStringLiteral(":4 foreign (not a record of this log)"),
              log_ + QStringLiteral(":8 torn (cut short by a crash or power cut)"),
              log_ + QStringLiteral(":11 torn (cut short by a crash or power cut)")})
            QVERIFY2(lines.contains(expected), qPrintable(expected + u'\n' + run.out));
    }

    void json()
    {
        const Run run = report({QStringLiteral("--json"), log_});
        QCOMPARE(run.code, 0);
        QMap<QString, QList<QJsonObject>> events;
        for (const QString& line : run.out.split(u'\n', Qt::SkipEmptyParts)) {
            const QJsonObject o = QJsonDocument::fromJson(line.toUtf8()).object();
            QCOMPARE(o.value("schema").toInt(), 1);
            // Grouped by event, with the order of the output kept inside each group; the index
            // into the skipped lines below relies on that.
            events[o.value("event").toString()].append(o);
        }
        // Three images (two hashes and none), two ports and two hours.
        QCOMPARE(events.value("tally").size(), 3 + 2 + 2);
        // Without this flag the test would pass when the port's tally is missing, since the check
        // inside the loop would simply not run.
        bool sawWornPort = false;
        for (const QJsonObject& t : events.value("tally")) {
            if (t.value("by") == "port" && t.value("port") == "1-1.3") {
                QCOMPARE(t.value("failed").toInt(), 2);
                sawWornPort = true;
            }
            if (t.value("by") == "hour")
                QVERIFY(t.value("hour").toString().endsWith(u'Z'));
        }
        QVERIFY(sawWornPort);
        QCOMPARE(events.value("interrupted").size(), 1);
        const QJsonObject c = events.value("interrupted").front();
        QCOMPARE(c.value("id").toString(), QStringLiteral("C"));
        QCOMPARE(c.value("start_time").toString(), QStringLiteral("2026-03-01T10:05:00.000Z"));
        QCOMPARE(c.value("file").toString(), log_);
        QCOMPARE(c.value("line").toInt(), 6);
        QCOMPARE(events.value("skipped_line").size(), 4);
        QCOMPARE(events.value("skipped_line")[2].value("line").toInt(), 8);
        QCOMPARE(events.value("skipped_line")[2].value("reason").toString(),
                 QStringLiteral("torn"));
        QCOMPARE(events.value("report").size(), 1);
        const QJsonObject totals = events.value("report").front();
        QCOMPARE(totals.value("attempts").toInt(), 4);
        QCOMPARE(totals.value("interrupted").toInt(), 1);
        QCOMPARE(totals.value("torn_lines").toInt(), 2);
        QCOMPARE(totals.value("foreign_lines").toInt(), 2);
        QCOMPARE(totals.value("time_zone").toString(), QStringLiteral("UTC"));
    }

    // Warsaw is one hour ahead of UTC on 1 March, before summer time starts, so the row for 09:00
    // UTC must appear as 10:00 CET with the same counts.
    void localTime()
    {
        const Run run =
            report({QStringLiteral("--local-time"), log_}, QStringLiteral("Europe/Warsaw"));
        QCOMPARE(run.code, 0);
        const QStringList lines = rows(run.out);
        QVERIFY2(lines.contains(QStringLiteral(
                     "Hour (Europe/Warsaw) Attempts Passed Failed Interrupted Failed %")),
                 qPrintable(run.out));
        QVERIFY2(lines.contains(QStringLiteral("2026-03-01 10:00 CET 2 1 1 0 50.0%")),
                 qPrintable(run.out));
        const Run json = report({QStringLiteral("--local-time"), QStringLiteral("--json"), log_},
                                QStringLiteral("Europe/Warsaw"));
        // In local time the hour carries its offset, +01:00, in place of the Z that the UTC output
        // ends with.
        QVERIFY2(json.out.contains(QStringLiteral("\"hour\":\"2026-03-01T10:00:00+01:00\"")),
                 qPrintable(json.out));
    }

    // One missing log must not hide the results of a readable one, yet the exit code still has to
    // tell that something was not read.
    void aLogThatCannotBeReadIsNamedAndTheOthersReported()
    {
        const QString missing = dir_.filePath(QStringLiteral("missing.jsonl"));
        const Run run = report({missing, log_});
        QCOMPARE(run.code, 6);
        QVERIFY2(run.err.contains(missing), qPrintable(run.err));
        QVERIFY(run.out.contains(QStringLiteral("Attempts: 4 ")));
        // With nothing readable at all, the JSON output still reports the file as an event, so a
        // program reading it need not parse the error stream.
        const Run json = report({QStringLiteral("--json"), missing});
        QCOMPARE(json.code, 6);
        QVERIFY(json.out.contains(QStringLiteral("\"event\":\"unreadable\"")));
    }
};

// Supplies a main without a GUI, so the test runs without a display. The moc file is included
// after it because the Q_OBJECT class is defined in this source and not in a header.
QTEST_GUILESS_MAIN(AuditReportTest)
#include "test_audit_report.moc"
