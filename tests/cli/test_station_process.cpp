// SPDX-FileCopyrightText: 2026 ZELMORA BootLoader developers
// SPDX-License-Identifier: Apache-2.0

// The real program's process end to end, over the virtual bootloader (zelmora-flash-sim):
// exit status, what goes to standard output and standard error, and Polish under a Polish
// locale. How the system's requests to stop end a run: test_station_signals.cpp (POSIX),
// test_station_console_events.cpp (Windows).

#include "StationProcess.h"

#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>

// Starts the flashing program as a separate process and judges it as a script or an operator
// would: by exit status, standard output and standard error. Each test passes arguments, and
// sometimes a locale, to run() and examines the Finished it returns. Simulated devices are
// described on the command line by --sim-device, so a row can plan a fault or a replug without
// hardware. The tests share one temporary folder and the image file that initTestCase() writes
// there before the others run; otherwise each starts its own processes and depends on no earlier
// test.
class StationProcessTest : public QObject
{
    Q_OBJECT
private:
    // Removed with its contents when the test object is destroyed; it holds the image and the
    // memory dumps.
    QTemporaryDir dir_;
    QString image_;

private slots:
    // Qt Test calls this once before the other slots, and a failure here keeps them from running,
    // so they can rely on image_ naming a real file.
    void initTestCase()
    {
        image_ = dir_.filePath(QStringLiteral("image.upg"));
        QFile f(image_);
        QVERIFY(f.open(QIODevice::WriteOnly));
        // The QFile closes at the end of this slot, which flushes the bytes to disk before a
        // started process opens the image.
        f.write(image());
    }

    // What was asked for goes to standard output with status 0; a wrong command goes to standard
    // error with status 2 and leaves standard output empty, so a pipe never receives an error text
    // as data.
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
        // The leading \n ties the match to the start of a table row, and " +" accepts whatever
        // padding the columns get.
        QVERIFY(f.err.contains(QRegularExpression(QStringLiteral("\n1-4 +KX312 +verified"))));
        QFile memory(dir_.filePath(QStringLiteral("1-4.bin")));
        QVERIFY(memory.open(QIODevice::ReadOnly));
        // Both sides drop their first 2048 bytes, so 8048 - 2048 = 6000 bytes are compared and the
        // contents below that offset do not matter. The dump is named after the port, 1-4.
        QCOMPARE(memory.read(8048).mid(2048), image().mid(2048));
    }

    // Quiet covers the progress lines and the table alike: on success the exit status is the only
    // answer.
    void quietSaysNothingOnSuccess()
    {
        const Finished f = run({QStringLiteral("--sim-device"), kImageSpec, QStringLiteral("-q"),
                                QStringLiteral("program"), image_});
        QCOMPARE(f.code, 0);
        QVERIFY2(f.err.isEmpty(), qPrintable(f.err));
        QVERIFY(f.out.isEmpty());
    }

    // One row for each kind of failure, so that a script can tell them apart by status alone: 1
    // mismatch, 3 no device, 4 no access, 5 no reply, 6 a refused image.
    void exitCodes_data()
    {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<int>("code");
        const QString device = QStringLiteral("--sim-device");
        // No --sim-device is given, so the simulator has nothing to offer.
        QTest::newRow("no device") << QStringList{"erase"} << 3;
        QTest::newRow("no access") << QStringList{device, "open-error=13", "erase"} << 4;
        QTest::newRow("no reply")
            << QStringList{"--sim-timeout", "200", device, "fault=noreply:erase:0", "erase"} << 5;
        QTest::newRow("image missing") << QStringList{device, kImageSpec, "program", "/nonexistent.upg"} << 6;
        // The fault changes what the device returns when read, so `verify` finds a difference
        // although nothing was written before it.
        QTest::newRow("mismatch")
            << QStringList{device, kImageSpec + ",fault=corrupt:read:50:2", "verify", image_} << 1;
    }
    void exitCodes()
    {
        QFETCH(QStringList, arguments);
        QFETCH(int, code);
        const Finished f = run(arguments);
        QCOMPARE(f.code, code);
        // Whatever the status, a failure must also be explained on standard error.
        QVERIFY(!f.err.isEmpty());
    }

    // A unit taken out and put back is run again; with --units 2 the station then ends.
    void automaticModeRunsAReplug()
    {
        // The unit appears at 20 ms, leaves at 1000 and returns at 1100, so the first erase has
        // about 980 ms to finish. The process ends by itself only after the second unit has been
        // counted.
        const Finished f = run({QStringLiteral("--sim-device"),
                                QStringLiteral("port=1-1,plug-after-ms=20,unplug-after-ms=1000,"
                                               "replug-after-ms=1100,") + kImageSpec,
                                QStringLiteral("--auto"), QStringLiteral("-p"),
                                QStringLiteral("1-1"), QStringLiteral("--units"),
                                QStringLiteral("2"), QStringLiteral("erase")});
        QCOMPARE(f.code, 0);
        // The number in the text shows that the returned device was treated as a new unit and not
        // as the first one continued.
        QVERIFY2(f.err.contains(QStringLiteral("unit 2, KX312 on port 1-1: erased")), qPrintable(f.err));
    }

    // The locale passed to run() selects the language. The same failing command is run twice, once
    // for the operator's text and once for the JSON.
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

    // Checks the translation itself: that the help is fully in Polish and still fits its width,
    // and that endings agree with the nouns and numbers they belong to.
    void polishWordsAgree()
    {
        const QString polish = QStringLiteral("pl_PL.UTF-8");
        const Finished help = run({QStringLiteral("--help")}, polish);
        QCOMPARE(help.code, 0);
        // size() counts the characters of the decoded text here, not UTF-8 bytes, so a letter such
        // as "ń" takes one of the 80 places.
        for (const QString& line : help.out.split(u'\n'))
            QVERIFY2(line.size() <= 80, qPrintable(line));
        // The match is case-sensitive, hence both "FILE" and "file"; the \b on each side keeps a
        // longer word that merely contains one of these from failing the test.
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
        // "odczyt" is masculine and "weryfikacja" feminine, so one shared ending such as
        // "zakończone" would be wrong for both. The last entry catches the number placed after its
        // noun.
        for (const char* wrong : {"odczyt zakończone", "weryfikacja zakończone", "bajtów 5"})
            QVERIFY2(!f.err.contains(QString::fromUtf8(wrong)), wrong);
    }

    // The usage line must show the bare program name and not the path it was started by, which
    // would also make the line's length depend on the folder.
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
        // Short options can be joined: the j inside -qj has to be recognised as --json even though
        // the command is refused.
        QTest::newRow("-qj") << QStringList{"-qj", "flash"} << true;
        // Here --json is the value of --serial, and in the next row it follows "--" and is a plain
        // argument. A simple search of the arguments for the text would wrongly turn JSON on in
        // both.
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
        // Without JSON in force, standard output stays empty and the message goes to standard
        // error only.
        if (!json) {
            QVERIFY2(f.out.isEmpty(), qPrintable(f.out));
            return;
        }
        const QStringList lines = f.out.split(u'\n', Qt::SkipEmptyParts);
        // The refusal comes before any work, so the summary is the only line of output.
        QCOMPARE(lines.size(), 1);
        const QJsonObject summary = QJsonDocument::fromJson(lines.front().toUtf8()).object();
        QCOMPARE(summary.value("event").toString(), QStringLiteral("summary"));
        QCOMPARE(summary.value("exit_code").toInt(), 2);
        QCOMPARE(summary.value("status").toString(), QStringLiteral("usage"));
        const QJsonObject problem = summary.value("problem").toObject();
        QCOMPARE(problem.value("reason").toString(), QStringLiteral("usage"));
        const QString message = problem.value("message").toString();
        QVERIFY(!message.isEmpty());
        // The same message has to open the text on standard error, so the person and the script
        // are told the same thing.
        QVERIFY2(f.err.startsWith(message), qPrintable(f.err));
    }
};

// Needs no display. It comes before the .moc include, which supplies the meta-object code for the
// class defined above.
QTEST_GUILESS_MAIN(StationProcessTest)
#include "test_station_process.moc"
