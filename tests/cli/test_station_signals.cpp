// SPDX-FileCopyrightText: 2026 ZELMORA BootLoader developers
// SPDX-License-Identifier: Apache-2.0

// The station's process ended by SIGINT and SIGTERM in the middle of a run, a signal after
// its summary, an ignored SIGINT, and a reader of its output that goes away. POSIX only.

#include "StationProcess.h"

#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>

#include <csignal>

// Runs the simulated station as a real child process, disturbs it with signals or takes its
// output's reader away, and checks exit status, stderr and the JSON lines. One image file, written
// before the first test, serves the tests that program a device. The tests that send a signal from
// here keep one order: start the process, wait for a given text on stderr, send the signal, then
// collect the result. Waiting for the text, not for a fixed time, ties the signal to a known point
// of the run, and a high simulated latency keeps the run from ending first.
class StationSignalsTest : public QObject
{
    Q_OBJECT
private:
    // Holds the image and the memory dump; QTemporaryDir removes the directory with its content
    // when the test object is destroyed.
    QTemporaryDir dir_;
    QString image_;

private slots:
    void initTestCase()
    {
        image_ = dir_.filePath(QStringLiteral("image.upg"));
        // The file object is local, so it is closed and flushed on return, before a test starts a
        // process that reads the image.
        QFile f(image_);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(image());
    }

    void aReaderGoingAwayDoesNotStopTheRun()
    {
        // `zelmora-flash --json ... | head -c 10`: the pipe's reader is gone after the first
        // line, long before the run ends.
        QProcess shell;
        // After `bash -c SCRIPT`, the next argument becomes $0 and the rest become "$@", so paths
        // reach the program without any quoting of their own. PIPESTATUS[0] is the status of the
        // pipe's first command; without it the shell would return the status of head. PIPESTATUS
        // is a bash array, hence bash and not sh.
        shell.start(QStringLiteral("bash"),
                    {QStringLiteral("-c"),
                     QStringLiteral("\"$0\" \"$@\" | head -c 10 >/dev/null; exit ${PIPESTATUS[0]}"),
                     QStringLiteral(ZELMORA_FLASH_SIM), QStringLiteral("--sim-device"),
                     QStringLiteral("port=1-5,latency-us=1000,") + kImageSpec,
                     QStringLiteral("--sim-dump"), dir_.path(), QStringLiteral("program"),
                     QStringLiteral("--json"), image_});
        QVERIFY(shell.waitForFinished(60000));
        QCOMPARE(shell.exitCode(), 0);
        // The simulator names a dump after the device's port, so port=1-5 gives 1-5.bin in the
        // directory passed to --sim-dump.
        QFile memory(dir_.filePath(QStringLiteral("1-5.bin")));
        QVERIFY(memory.open(QIODevice::ReadOnly));
        // The exit status alone would not show that writing went on after the pipe broke, so the
        // memory is compared too. Reading 8048 bytes and dropping 2048 leaves at most 6000; the
        // bytes below 2048 take no part in the comparison.
        QCOMPARE(memory.read(8048).mid(2048), image().mid(2048));
    }

    void interrupted_data()
    {
        QTest::addColumn<int>("signalNumber");
        QTest::addColumn<int>("times");
        QTest::addColumn<int>("code");
        // The codes follow the shell's convention of 128 plus the signal number: SIGINT is 2,
        // giving 130, and SIGTERM is 15, giving 143.
        QTest::newRow("SIGINT") << int(SIGINT) << 1 << 130;
        QTest::newRow("SIGTERM") << int(SIGTERM) << 1 << 143;
        // The second signal follows with no wait between, and must change neither the code nor the
        // report on both devices.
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
        // From this text on, a device has been erased and is being written, the state in which
        // stopping matters most.
        QVERIFY(program.waitForError(QStringLiteral("writing...")));
        for (int i = 0; i < times; ++i)
            ::kill(pid_t(program.process().processId()), signalNumber);
        const Finished f = program.finish();
        QCOMPARE(f.code, code);
        QVERIFY2(f.err.contains(QStringLiteral("stopping; nothing more is sent")), qPrintable(f.err));
        // How many reports got out before the signal depends on timing, so both "not" and "partly"
        // are accepted; the device must be named either way.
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
        // plug-after-ms makes the device arrive after the start, so that it counts as a new unit.
        // Waiting for "verified" puts the signal after the unit's run, hence 0.
        QTest::newRow("no unit under way")
            << QStringLiteral("port=1-1,plug-after-ms=50,") + kImageSpec << unit + "verified"
            << int(SIGTERM) << 0;
        // Without plug-after-ms the device is there from the start and is left alone, so no run is
        // under way when the signal comes.
        QTest::newRow("no unit came") << QStringLiteral("port=1-2,") + kImageSpec
                                      << QStringLiteral("left alone") << int(SIGINT) << 0;
        // At 20 ms a report the writing is still going on when the signal arrives.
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
        // Output ends with a newline, which would give an empty last piece; skipping empty parts
        // makes lines.back() the summary. "a\nb\n" gives "a" and "b".
        const QStringList lines = f.out.split(u'\n', Qt::SkipEmptyParts);
        QVERIFY(!lines.isEmpty());
        const QJsonObject summary = QJsonDocument::fromJson(lines.back().toUtf8()).object();
        // The code in the summary and the status of the process must agree.
        QCOMPARE(summary.value("exit_code").toInt(), code);
        if (code != 0)
            QVERIFY2(f.err.contains(QRegularExpression(QStringLiteral(
                         "unit 1, KX312 on port 1-1: interrupted; device left erased, "
                         "(not|partly) written"))),
                     qPrintable(f.err));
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
        // The simulator takes its --sim- options only from the front of the arguments, so they
        // stand before "erase". It raises the signal itself once stationMain() has returned, which
        // leaves no race with the test.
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
                        QStringLiteral("C.UTF-8"), [](QProcess& process) {
                            // The modifier runs in the child between fork and exec. An ignored
                            // signal stays ignored across exec, while a handler would be reset, so
                            // the program starts with SIGINT ignored as in a background job.
                            process.setChildProcessModifier([] { ::signal(SIGINT, SIG_IGN); });
                        });
        QVERIFY(program.waitForError(QStringLiteral("writing...")));
        ::kill(pid_t(program.process().processId()), SIGINT);
        const Finished f = program.finish();
        // The run must go on to its normal end: status 0, no word of stopping, and the device
        // verified.
        QCOMPARE(f.code, 0);
        QVERIFY2(!f.err.contains(QStringLiteral("stopping")), qPrintable(f.err));
        QVERIFY(f.err.contains(QStringLiteral("verified")));
    }
};

QTEST_GUILESS_MAIN(StationSignalsTest)
#include "test_station_signals.moc"
