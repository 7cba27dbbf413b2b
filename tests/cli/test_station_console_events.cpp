// SPDX-FileCopyrightText: 2026 ZELMORA BootLoader developers
// SPDX-License-Identifier: Apache-2.0

// The station's process on Windows, stopped by the console's control events in the middle of a
// run: Ctrl-C and Ctrl-Break as a user at its console or a tool sends them (through ctrl_event,
// which gives the two of them a console of their own), a second one, automatic mode, and a
// Ctrl-C the process was started to ignore. Windows only.

#include "StationProcess.h"

#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>

namespace {

const QString kCannotDeliver = QStringLiteral("ctrl_event: cannot deliver");

// The station through ctrl_event; `ownGroup` starts it in a process group of its own.
Program throughConsole(const QStringList& arguments, bool ownGroup)
{
    QStringList launcher{QStringLiteral(CTRL_EVENT)};
    if (ownGroup)
        launcher << QStringLiteral("--own-group");
    return Program(arguments, QStringLiteral("C.UTF-8"), {}, launcher);
}

void send(Program& program, const QByteArray& command)
{
    program.process().write(command + '\n');
    program.process().waitForBytesWritten(5000);
}

} // namespace

class StationConsoleEventsTest : public QObject
{
    Q_OBJECT
private:
    QTemporaryDir dir_;
    QString image_;

    // Sends `command` `times` times once `waitFor` is on standard error, and the outcome. Skips
    // when the system cannot deliver the event at all (Wine 8.0 carries no Ctrl-Break).
    Finished stopWhen(Program& program, const QString& waitFor, const QByteArray& command,
                      int times = 1)
    {
        if (!program.waitForError(waitFor))
            return program.finish();
        for (int i = 0; i < times; ++i)
            send(program, command);
        if (program.waitForError(kCannotDeliver, 1000)) {
            send(program, "kill");
            program.finish();
            return Finished{};
        }
        return program.finish();
    }

private slots:
    void initTestCase()
    {
        image_ = dir_.filePath(QStringLiteral("image.upg"));
        QFile f(image_);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(image());
    }

    // As SIGINT and SIGTERM on Linux: nothing more is sent, each device finishes the report
    // under way and is released, its state printed; 130 for Ctrl-C, 143 for Ctrl-Break.
    void interrupted_data()
    {
        QTest::addColumn<QByteArray>("command");
        QTest::addColumn<int>("times");
        QTest::addColumn<bool>("ownGroup");
        QTest::addColumn<QString>("said");
        QTest::addColumn<int>("code");
        QTest::newRow("Ctrl-C") << QByteArray("c") << 1 << false << "Ctrl-C" << 130;
        QTest::newRow("Ctrl-C twice") << QByteArray("c") << 2 << false << "Ctrl-C" << 130;
        QTest::newRow("Ctrl-Break") << QByteArray("break") << 1 << true << "Ctrl-Break" << 143;
    }
    void interrupted()
    {
        QFETCH(QByteArray, command);
        QFETCH(int, times);
        QFETCH(bool, ownGroup);
        QFETCH(QString, said);
        QFETCH(int, code);
        // 20 ms a report: the whole run would take seconds.
        Program program = throughConsole(
            {QStringLiteral("--sim-device"), QStringLiteral("port=1-1,latency-us=20000,") + kImageSpec,
             QStringLiteral("--sim-device"),
             QStringLiteral("port=1-2,serial=KX313,latency-us=20000,") + kImageSpec,
             QStringLiteral("program"), QStringLiteral("--all"), image_},
            ownGroup);
        const Finished f = stopWhen(program, QStringLiteral("writing..."), command, times);
        if (f.code == -1 && f.err.isEmpty())
            QSKIP("the system does not deliver this console event (Wine 8.0 carries Ctrl-C only)");
        QCOMPARE(f.code, code);
        QVERIFY2(f.err.contains(said + QStringLiteral(": stopping; nothing more is sent")),
                 qPrintable(f.err));
        QVERIFY(f.err.contains(QRegularExpression(
            QStringLiteral("KX312 on port 1-1: left erased, (not|partly) written"))));
        QVERIFY(f.err.contains(QRegularExpression(
            QStringLiteral("KX313 on port 1-2: left erased, (not|partly) written"))));
    }

    // Automatic mode: 0 when no unit was under way (the normal end of a shift), 130 / 143 when
    // one was cut short, its state printed; JSON names the request as on Linux.
    void automaticModeStopped_data()
    {
        QTest::addColumn<QString>("device");
        QTest::addColumn<QString>("waitFor");
        QTest::addColumn<QByteArray>("command");
        QTest::addColumn<int>("code");
        QTest::addColumn<QString>("signal");
        const QString unit = QStringLiteral("unit 1, KX312 on port 1-1: ");
        QTest::newRow("no unit under way")
            << QStringLiteral("port=1-1,plug-after-ms=50,") + kImageSpec << unit + "verified"
            << QByteArray("c") << 0 << "SIGINT";
        QTest::newRow("a unit under way, Ctrl-C")
            << QStringLiteral("port=1-1,plug-after-ms=50,latency-us=20000,") + kImageSpec
            << unit + "writing..." << QByteArray("c") << 130 << "SIGINT";
        QTest::newRow("a unit under way, Ctrl-Break")
            << QStringLiteral("port=1-1,plug-after-ms=50,latency-us=20000,") + kImageSpec
            << unit + "writing..." << QByteArray("break") << 143 << "SIGTERM";
    }
    void automaticModeStopped()
    {
        QFETCH(QString, device);
        QFETCH(QString, waitFor);
        QFETCH(QByteArray, command);
        QFETCH(int, code);
        QFETCH(QString, signal);
        Program program = throughConsole(
            {QStringLiteral("--sim-device"), device, QStringLiteral("--auto"), QStringLiteral("-p"),
             QStringLiteral("1-1"), QStringLiteral("-p"), QStringLiteral("1-2"),
             QStringLiteral("--json"), QStringLiteral("program"), image_},
            command == "break");
        const Finished f = stopWhen(program, waitFor, command);
        if (f.code == -1 && f.err.isEmpty())
            QSKIP("the system does not deliver this console event (Wine 8.0 carries Ctrl-C only)");
        QCOMPARE(f.code, code);
        const QStringList lines = f.out.split(u'\n', Qt::SkipEmptyParts);
        QVERIFY(!lines.isEmpty());
        const QJsonObject summary = QJsonDocument::fromJson(lines.back().toUtf8()).object();
        QCOMPARE(summary.value("exit_code").toInt(), code);
        QCOMPARE(summary.value("signal").toString(), signal);
        if (code != 0)
            QVERIFY2(f.err.contains(QRegularExpression(QStringLiteral(
                         "unit 1, KX312 on port 1-1: interrupted; device left erased, "
                         "(not|partly) written"))),
                     qPrintable(f.err));
    }

    // Started in a process group of its own (as `start /b` does), the station has Ctrl-C
    // turned off by the system; so it stays, as an ignored SIGINT does on Linux.
    void anIgnoredCtrlCStaysIgnored()
    {
        Program program = throughConsole({QStringLiteral("--sim-device"),
                                          QStringLiteral("port=1-1,latency-us=20000,") + kImageSpec,
                                          QStringLiteral("program"), image_},
                                         true);
        const Finished f = stopWhen(program, QStringLiteral("writing..."), "c");
        QCOMPARE(f.code, 0);
        QVERIFY2(!f.err.contains(QStringLiteral("stopping")), qPrintable(f.err));
        QVERIFY(f.err.contains(QStringLiteral("verified")));
    }
};

QTEST_GUILESS_MAIN(StationConsoleEventsTest)
#include "test_station_console_events.moc"
