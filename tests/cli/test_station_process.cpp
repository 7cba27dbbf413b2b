// SPDX-FileCopyrightText: 2026 ZELMORA BootLoader developers
// SPDX-License-Identifier: Apache-2.0

// The real program's process end to end, over the virtual bootloader (zelmora-flash-sim):
// exit status, what goes to standard output and standard error, SIGINT and SIGTERM in the
// middle of a run, and Polish under a Polish locale.

#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>

#include <csignal>
#include <functional>

namespace {

const QString kImageSpec = QStringLiteral("image-start=2048,read-length=8048,verify-end=8048");

struct Finished
{
    int code = -1;
    QString out;
    QString err;
};

QByteArray image()
{
    QByteArray bytes(8048, Qt::Uninitialized);
    for (qsizetype i = 0; i < bytes.size(); ++i)
        bytes[i] = char((i * 31 + 7) & 0xFF);
    return bytes;
}

class Program
{
public:
    // The messages are English unless a test asks for another language.
    // `inChild` runs in the child before the program starts (a signal's disposition, say).
    explicit Program(const QStringList& arguments, const QString& lang = QStringLiteral("C.UTF-8"),
                     std::function<void()> inChild = {})
    {
        if (inChild)
            process_.setChildProcessModifier(inChild);
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("LANG"), lang);
        env.remove(QStringLiteral("LANGUAGE"));
        env.remove(QStringLiteral("LC_ALL"));
        env.remove(QStringLiteral("LC_MESSAGES"));
        process_.setProcessEnvironment(env);
        process_.start(QStringLiteral(ZELMORA_FLASH_SIM), arguments);
    }
    QProcess& process() { return process_; }
    // Waits until standard error has shown `text`.
    bool waitForError(const QString& text, int ms = 20000)
    {
        QElapsedTimer clock;
        clock.start();
        while (!err_.contains(text) && clock.elapsed() < ms) {
            process_.waitForReadyRead(100);
            err_ += QString::fromUtf8(process_.readAllStandardError());
            out_ += QString::fromUtf8(process_.readAllStandardOutput());
        }
        return err_.contains(text);
    }
    Finished finish(int ms = 60000)
    {
        process_.waitForFinished(ms);
        Finished f;
        f.code = process_.exitStatus() == QProcess::NormalExit ? process_.exitCode() : -1;
        f.out = out_ + QString::fromUtf8(process_.readAllStandardOutput());
        f.err = err_ + QString::fromUtf8(process_.readAllStandardError());
        return f;
    }

private:
    QProcess process_;
    QString out_;
    QString err_;
};

Finished run(const QStringList& arguments, const QString& lang = QStringLiteral("C.UTF-8"))
{
    return Program(arguments, lang).finish();
}

} // namespace

class StationProcessTest : public QObject
{
    Q_OBJECT
private:
    QTemporaryDir dir_;
    QString image_;

private slots:
    void initTestCase()
    {
        image_ = dir_.filePath(QStringLiteral("image.upg"));
        QFile f(image_);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(image());
    }

    void helpVersionUsage()
    {
        const Finished help = run({QStringLiteral("--help")});
        QCOMPARE(help.code, 0);
        QVERIFY(help.out.contains(QStringLiteral("program FILE")));
        QVERIFY(help.err.isEmpty());
        const Finished version = run({QStringLiteral("--version")});
        QCOMPARE(version.code, 0);
        QVERIFY(version.out.startsWith(QStringLiteral("zelmora-flash 1.")));
        const Finished usage = run({QStringLiteral("flash")});
        QCOMPARE(usage.code, 2);
        QVERIFY(usage.out.isEmpty());
        QVERIFY(usage.err.contains(QStringLiteral("Unknown command 'flash'")));
    }

    void programsAndSaysSoOnTheRightStreams()
    {
        const Finished f = run({QStringLiteral("--sim-device"),
                                QStringLiteral("port=1-4,") + kImageSpec,
                                QStringLiteral("--sim-dump"), dir_.path(),
                                QStringLiteral("program"), QStringLiteral("--json"), image_});
        QCOMPARE(f.code, 0);
        // Standard output: JSON Lines only, the last one the summary.
        const QStringList lines = f.out.split(u'\n', Qt::SkipEmptyParts);
        QVERIFY(lines.size() > 5);
        for (const QString& line : lines) {
            QJsonParseError error{};
            const QJsonDocument doc = QJsonDocument::fromJson(line.toUtf8(), &error);
            QVERIFY2(error.error == QJsonParseError::NoError && doc.isObject(), qPrintable(line));
        }
        const QJsonObject summary = QJsonDocument::fromJson(lines.back().toUtf8()).object();
        QCOMPARE(summary.value("event").toString(), QStringLiteral("summary"));
        QCOMPARE(summary.value("exit_code").toInt(), 0);
        // Standard error, not a terminal here: plain lines and the table.
        QVERIFY(f.err.contains(QStringLiteral("KX312 on port 1-4: writing...")));
        QVERIFY(f.err.contains(QRegularExpression(QStringLiteral("\n1-4 +KX312 +verified"))));
        QFile memory(dir_.filePath(QStringLiteral("1-4.bin")));
        QVERIFY(memory.open(QIODevice::ReadOnly));
        QCOMPARE(memory.read(8048).mid(2048), image().mid(2048));
    }

    void aReaderGoingAwayDoesNotStopTheRun()
    {
        // `zelmora-flash --json ... | head -c 10`: the pipe's reader is gone after the first
        // line, long before the run ends.
        QProcess shell;
        shell.start(QStringLiteral("bash"),
                    {QStringLiteral("-c"),
                     QStringLiteral("\"$0\" \"$@\" | head -c 10 >/dev/null; exit ${PIPESTATUS[0]}"),
                     QStringLiteral(ZELMORA_FLASH_SIM), QStringLiteral("--sim-device"),
                     QStringLiteral("port=1-5,latency-us=1000,") + kImageSpec,
                     QStringLiteral("--sim-dump"), dir_.path(), QStringLiteral("program"),
                     QStringLiteral("--json"), image_});
        QVERIFY(shell.waitForFinished(60000));
        QCOMPARE(shell.exitCode(), 0);
        QFile memory(dir_.filePath(QStringLiteral("1-5.bin")));
        QVERIFY(memory.open(QIODevice::ReadOnly));
        QCOMPARE(memory.read(8048).mid(2048), image().mid(2048));
    }

    void quietSaysNothingOnSuccess()
    {
        const Finished f = run({QStringLiteral("--sim-device"), kImageSpec, QStringLiteral("-q"),
                                QStringLiteral("program"), image_});
        QCOMPARE(f.code, 0);
        QVERIFY2(f.err.isEmpty(), qPrintable(f.err));
        QVERIFY(f.out.isEmpty());
    }

    void exitCodes_data()
    {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<int>("code");
        const QString device = QStringLiteral("--sim-device");
        QTest::newRow("no device") << QStringList{"erase"} << 3;
        QTest::newRow("no access") << QStringList{device, "open-error=13", "erase"} << 4;
        QTest::newRow("no reply")
            << QStringList{"--sim-timeout", "200", device, "fault=noreply:erase:0", "erase"} << 5;
        QTest::newRow("image missing") << QStringList{device, kImageSpec, "program", "/nonexistent.upg"} << 6;
        QTest::newRow("mismatch")
            << QStringList{device, kImageSpec + ",fault=corrupt:read:50:2", "verify", image_} << 1;
    }
    void exitCodes()
    {
        QFETCH(QStringList, arguments);
        QFETCH(int, code);
        const Finished f = run(arguments);
        QCOMPARE(f.code, code);
        QVERIFY(!f.err.isEmpty());
    }

    void interrupted_data()
    {
        QTest::addColumn<int>("signalNumber");
        QTest::addColumn<int>("times");
        QTest::addColumn<int>("code");
        QTest::newRow("SIGINT") << int(SIGINT) << 1 << 130;
        QTest::newRow("SIGTERM") << int(SIGTERM) << 1 << 143;
        QTest::newRow("SIGINT twice") << int(SIGINT) << 2 << 130;
    }
    void interrupted()
    {
        QFETCH(int, signalNumber);
        QFETCH(int, times);
        QFETCH(int, code);
        // 20 ms a report: the whole run would take seconds.
        Program program({QStringLiteral("--sim-device"),
                         QStringLiteral("port=1-1,latency-us=20000,") + kImageSpec,
                         QStringLiteral("--sim-device"),
                         QStringLiteral("port=1-2,serial=KX313,latency-us=20000,") + kImageSpec,
                         QStringLiteral("program"), QStringLiteral("--all"), image_});
        QVERIFY(program.waitForError(QStringLiteral("writing...")));
        for (int i = 0; i < times; ++i)
            ::kill(pid_t(program.process().processId()), signalNumber);
        const Finished f = program.finish();
        QCOMPARE(f.code, code);
        QVERIFY2(f.err.contains(QStringLiteral("stopping; nothing more is sent")), qPrintable(f.err));
        QVERIFY(f.err.contains(QRegularExpression(
            QStringLiteral("KX312 on port 1-1: left erased, (not|partly) written"))));
        QVERIFY(f.err.contains(QRegularExpression(
            QStringLiteral("KX313 on port 1-2: left erased, (not|partly) written"))));
    }

    // Automatic mode ends by a signal: 0 when no unit was under way (the normal end of a
    // shift), 130 / 143 when one was cut short, its state printed.
    void automaticModeStopped_data()
    {
        QTest::addColumn<QString>("device");
        QTest::addColumn<QString>("waitFor");
        QTest::addColumn<int>("signalNumber");
        QTest::addColumn<int>("code");
        const QString unit = QStringLiteral("unit 1, KX312 on port 1-1: ");
        QTest::newRow("no unit under way")
            << QStringLiteral("port=1-1,plug-after-ms=50,") + kImageSpec << unit + "verified"
            << int(SIGTERM) << 0;
        QTest::newRow("no unit came") << QStringLiteral("port=1-2,") + kImageSpec
                                      << QStringLiteral("left alone") << int(SIGINT) << 0;
        QTest::newRow("a unit under way, SIGINT")
            << QStringLiteral("port=1-1,plug-after-ms=50,latency-us=20000,") + kImageSpec
            << unit + "writing..." << int(SIGINT) << 130;
        QTest::newRow("a unit under way, SIGTERM")
            << QStringLiteral("port=1-1,plug-after-ms=50,latency-us=20000,") + kImageSpec
            << unit + "writing..." << int(SIGTERM) << 143;
    }
    void automaticModeStopped()
    {
        QFETCH(QString, device);
        QFETCH(QString, waitFor);
        QFETCH(int, signalNumber);
        QFETCH(int, code);
        Program program({QStringLiteral("--sim-device"), device, QStringLiteral("--auto"),
                         QStringLiteral("-p"), QStringLiteral("1-1"), QStringLiteral("-p"),
                         QStringLiteral("1-2"), QStringLiteral("--json"),
                         QStringLiteral("program"), image_});
        QVERIFY(program.waitForError(waitFor));
        ::kill(pid_t(program.process().processId()), signalNumber);
        const Finished f = program.finish();
        QCOMPARE(f.code, code);
        const QStringList lines = f.out.split(u'\n', Qt::SkipEmptyParts);
        QVERIFY(!lines.isEmpty());
        const QJsonObject summary = QJsonDocument::fromJson(lines.back().toUtf8()).object();
        QCOMPARE(summary.value("exit_code").toInt(), code);
        if (code != 0)
            QVERIFY2(f.err.contains(QRegularExpression(QStringLiteral(
                         "unit 1, KX312 on port 1-1: interrupted; device left erased, "
                         "(not|partly) written"))),
                     qPrintable(f.err));
    }

    // A unit taken out and put back is run again; with --units 2 the station then ends.
    void automaticModeRunsAReplug()
    {
        const Finished f = run({QStringLiteral("--sim-device"),
                                QStringLiteral("port=1-1,plug-after-ms=20,unplug-after-ms=1000,"
                                               "replug-after-ms=1100,") + kImageSpec,
                                QStringLiteral("--auto"), QStringLiteral("-p"),
                                QStringLiteral("1-1"), QStringLiteral("--units"),
                                QStringLiteral("2"), QStringLiteral("erase")});
        QCOMPARE(f.code, 0);
        QVERIFY2(f.err.contains(QStringLiteral("unit 2, KX312 on port 1-1: erased")), qPrintable(f.err));
    }

    void polishUnderAPolishLocale()
    {
        const QString polish = QStringLiteral("pl_PL.UTF-8");
        const Finished none = run({QStringLiteral("erase")}, polish);
        QCOMPARE(none.code, 3);
        QVERIFY2(none.err.contains(QStringLiteral("Nie znaleziono bootloadera.")), qPrintable(none.err));
        const Finished json = run({QStringLiteral("erase"), QStringLiteral("--json")}, polish);
        // JSON is never translated.
        QVERIFY(json.out.contains(QStringLiteral("\"status\":\"no_device\"")));
    }

    void polishWordsAgree()
    {
        const QString polish = QStringLiteral("pl_PL.UTF-8");
        const Finished help = run({QStringLiteral("--help")}, polish);
        QCOMPARE(help.code, 0);
        for (const QString& line : help.out.split(u'\n'))
            QVERIFY2(line.size() <= 80, qPrintable(line));
        for (const char* english : {"COMMAND", "FILE", "SECONDS", "command", "file"})
            QVERIFY2(!help.out.contains(QRegularExpression(QStringLiteral("\\b%1\\b")
                                                               .arg(QRegularExpression::escape(
                                                                   QLatin1String(english))))),
                     english);
        // Five bytes differ: the stages' ends and the count agree with their nouns.
        const Finished f = run({QStringLiteral("--sim-device"), kImageSpec + ",fault=corrupt:read:50:5",
                                QStringLiteral("program"), image_},
                               polish);
        QCOMPARE(f.code, 1);
        for (const char* said : {"odczyt zakończony", "weryfikacja zakończona",
                                 "5 bajtów się różni"})
            QVERIFY2(f.err.contains(QString::fromUtf8(said)), qPrintable(f.err));
        for (const char* wrong : {"odczyt zakończone", "weryfikacja zakończone", "bajtów 5"})
            QVERIFY2(!f.err.contains(QString::fromUtf8(wrong)), wrong);
    }

    void helpIsNarrowAndNamesTheProgram()
    {
        // Started by its full path, as a packaged program usually is.
        const Finished help = run({QStringLiteral("--help")});
        QVERIFY2(help.out.startsWith(QStringLiteral("Usage: zelmora-flash ")), qPrintable(help.out));
        for (const QString& line : help.out.split(u'\n'))
            QVERIFY2(line.size() <= 80, qPrintable(line));
        // --count does not wait on its own.
        QVERIFY(help.out.contains(QStringLiteral("with --wait")));
    }

    // With --json, a refused command line also ends with a summary line.
    void usageErrorsWithJson_data()
    {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<bool>("json");
        QTest::newRow("count 0") << QStringList{"--json", "--all", "--count", "0", "erase"} << true;
        QTest::newRow("unknown option") << QStringList{"--json", "--bogus"} << true;
        QTest::newRow("two commands") << QStringList{"--json", "list", "erase"} << true;
        QTest::newRow("-j after the command") << QStringList{"erase", "-j", "extra"} << true;
        QTest::newRow("-qj") << QStringList{"-qj", "flash"} << true;
        QTest::newRow("--json as a serial") << QStringList{"--serial", "--json", "flash"} << false;
        QTest::newRow("--json after --") << QStringList{"program", "--", "--json", "x"} << false;
        QTest::newRow("no --json") << QStringList{"--bogus"} << false;
    }
    void usageErrorsWithJson()
    {
        QFETCH(QStringList, arguments);
        QFETCH(bool, json);
        const Finished f = run(arguments);
        QCOMPARE(f.code, 2);
        QVERIFY(!f.err.isEmpty());
        if (!json) {
            QVERIFY2(f.out.isEmpty(), qPrintable(f.out));
            return;
        }
        const QStringList lines = f.out.split(u'\n', Qt::SkipEmptyParts);
        QCOMPARE(lines.size(), 1);
        const QJsonObject summary = QJsonDocument::fromJson(lines.front().toUtf8()).object();
        QCOMPARE(summary.value("event").toString(), QStringLiteral("summary"));
        QCOMPARE(summary.value("exit_code").toInt(), 2);
        QCOMPARE(summary.value("status").toString(), QStringLiteral("usage"));
        const QJsonObject problem = summary.value("problem").toObject();
        QCOMPARE(problem.value("reason").toString(), QStringLiteral("usage"));
        const QString message = problem.value("message").toString();
        QVERIFY(!message.isEmpty());
        QVERIFY2(f.err.startsWith(message), qPrintable(f.err));
    }

    // A signal that comes after the summary was written cannot change the exit status.
    void aSignalAfterTheSummaryChangesNothing_data()
    {
        QTest::addColumn<int>("signalNumber");
        QTest::newRow("SIGINT") << int(SIGINT);
        QTest::newRow("SIGTERM") << int(SIGTERM);
    }
    void aSignalAfterTheSummaryChangesNothing()
    {
        QFETCH(int, signalNumber);
        const Finished f = run({QStringLiteral("--sim-device"), kImageSpec,
                                QStringLiteral("--sim-signal-at-end"), QString::number(signalNumber),
                                QStringLiteral("erase"), QStringLiteral("--json")});
        QCOMPARE(f.code, 0);
        const QStringList lines = f.out.split(u'\n', Qt::SkipEmptyParts);
        QVERIFY(!lines.isEmpty());
        QCOMPARE(QJsonDocument::fromJson(lines.back().toUtf8()).object().value("exit_code").toInt(), 0);
    }

    // A background job started by a shell has SIGINT ignored; so it stays.
    void anIgnoredSigintStaysIgnored()
    {
        Program program({QStringLiteral("--sim-device"),
                         QStringLiteral("port=1-1,latency-us=20000,") + kImageSpec,
                         QStringLiteral("program"), image_},
                        QStringLiteral("C.UTF-8"), [] { ::signal(SIGINT, SIG_IGN); });
        QVERIFY(program.waitForError(QStringLiteral("writing...")));
        ::kill(pid_t(program.process().processId()), SIGINT);
        const Finished f = program.finish();
        QCOMPARE(f.code, 0);
        QVERIFY2(!f.err.contains(QStringLiteral("stopping")), qPrintable(f.err));
        QVERIFY(f.err.contains(QStringLiteral("verified")));
    }
};

QTEST_GUILESS_MAIN(StationProcessTest)
#include "test_station_process.moc"
