// SPDX-FileCopyrightText: 2026 ZELMORA BootLoader developers
// SPDX-License-Identifier: Apache-2.0

// zelmora-flash, the real program, through the real USB stack: run by guest-run.sh inside the
// lab's guest as the ordinary user, against two bootloaders played by two gadget programs on
// two dummy USB controllers. The devices appear only after the command has started waiting
// for them (--wait), so the hot-plug path is the real one too.

#include "LabGadget.h"

#include <QJsonDocument>
#include <QElapsedTimer>
#include <QJsonObject>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QThread>
#include <QTest>

namespace {

constexpr std::uint32_t kImageStart = 2048;
constexpr int kImageSize = 2048 + 6000; // 100 write reports, 135 read reports
constexpr int kRunLimitMs = 180000;

QString plugCommand()
{
    return QStringLiteral("plug %1 %2 %2").arg(kImageStart).arg(kImageSize);
}

QByteArray patternImage(int size)
{
    QByteArray bytes(size, Qt::Uninitialized);
    for (int i = 0; i < size; ++i)
        bytes[i] = char((i * 197 + 11) ^ (i >> 8));
    return bytes;
}

struct Run
{
    int code = -1;
    QString out;
    QString err;
    QList<QJsonObject> json() const
    {
        QList<QJsonObject> objects;
        for (const QString& line : out.split(u'\n', Qt::SkipEmptyParts))
            objects << QJsonDocument::fromJson(line.toUtf8()).object();
        return objects;
    }
    QList<QJsonObject> events(const QString& event) const
    {
        QList<QJsonObject> found;
        for (const QJsonObject& o : json()) {
            if (o.value(QStringLiteral("event")).toString() == event)
                found << o;
        }
        return found;
    }
};

// Runs zelmora-flash; `whileWaiting` runs once it has started (the devices get plugged in
// then, so that it meets them through its hot-plug notices).
Run flash(const QStringList& arguments, const std::function<void()>& whileWaiting = {})
{
    QProcess process;
    process.start(qEnvironmentVariable("LAB_FLASH"), arguments);
    Run run;
    if (!process.waitForStarted(10000)) {
        run.err = process.errorString();
        return run;
    }
    if (whileWaiting)
        whileWaiting();
    process.waitForFinished(kRunLimitMs);
    run.code = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    run.out = QString::fromUtf8(process.readAllStandardOutput());
    run.err = QString::fromUtf8(process.readAllStandardError());
    return run;
}

// zelmora-flash in automatic mode, watched while it runs: the scenario plugs units in as the
// station's JSON lines say it is ready for them.
class AutoRun
{
public:
    explicit AutoRun(const QStringList& arguments)
    {
        process_.start(qEnvironmentVariable("LAB_FLASH"), arguments);
    }
    ~AutoRun()
    {
        if (process_.state() != QProcess::NotRunning) {
            process_.kill();
            process_.waitForFinished(5000);
        }
    }

    // Waits until the station has said `count` lines of this event in all.
    bool waitFor(const QString& event, int count, int limitMs = kRunLimitMs)
    {
        QElapsedTimer waited;
        waited.start();
        while (run_.events(event).size() < count) {
            if (process_.state() == QProcess::NotRunning || waited.elapsed() > limitMs)
                return false;
            process_.waitForReadyRead(200);
            run_.out += QString::fromUtf8(process_.readAllStandardOutput());
        }
        return true;
    }

    // The station opens its audit log once it has taken stock of the units plugged in before
    // it started: a unit plugged in from then on is one it meets through hot-plug.
    bool waitForLog(const QString& path)
    {
        QElapsedTimer waited;
        waited.start();
        while (!QFileInfo::exists(path)) {
            if (process_.state() == QProcess::NotRunning || waited.elapsed() > 30000)
                return false;
            QThread::msleep(50);
        }
        return true;
    }

    // SIGTERM, as a service manager stops a station; its exit status and everything it said.
    Run stop()
    {
        process_.terminate();
        process_.waitForFinished(30000);
        run_.code = process_.exitStatus() == QProcess::NormalExit ? process_.exitCode() : -1;
        run_.out += QString::fromUtf8(process_.readAllStandardOutput());
        run_.err = QString::fromUtf8(process_.readAllStandardError());
        return run_;
    }

    const Run& sofar() const { return run_; }

private:
    QProcess process_;
    Run run_;
};

// The audit log's records of one kind ("started" or "finished").
QList<QJsonObject> logRecords(const QString& path, const QString& event)
{
    QFile file(path);
    QList<QJsonObject> records;
    if (!file.open(QIODevice::ReadOnly))
        return records;
    for (const QByteArray& line : file.readAll().split('\n')) {
        const QJsonObject o = QJsonDocument::fromJson(line).object();
        if (o.value(QStringLiteral("event")).toString() == event)
            records << o;
    }
    return records;
}

} // namespace

class TestLabStation : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase()
    {
        QVERIFY2(QFileInfo(qEnvironmentVariable("LAB_FLASH")).isExecutable(),
                 "LAB_FLASH names no program");
        QCOMPARE(first_.ask(QStringLiteral("status")).left(2), QStringLiteral("ok"));
        QCOMPARE(second_.ask(QStringLiteral("status")).left(2), QStringLiteral("ok"));
        QVERIFY(dir_.isValid());
        image_ = dir_.filePath(QStringLiteral("image.upg"));
        QFile file(image_);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(patternImage(kImageSize));
    }

    void init()
    {
        for (Gadget* gadget : {&first_, &second_}) {
            QCOMPARE(gadget->ask(QStringLiteral("unplug")), QStringLiteral("ok"));
            QCOMPARE(gadget->ask(QStringLiteral("fault clear")), QStringLiteral("ok"));
            QCOMPARE(gadget->ask(QStringLiteral("fill 0")), QStringLiteral("ok"));
            gadget->trail();
        }
    }

    void cleanup()
    {
        first_.ask(QStringLiteral("unplug"));
        second_.ask(QStringLiteral("unplug"));
    }

    // Without the udev rule: found, refused with the advice, nothing sent.
    void noAccessWithoutTheRule()
    {
        QVERIFY2(qEnvironmentVariable("LAB_RULE_INSTALLED") == QLatin1String("0"),
                 "runs only before the rule is installed");
        const Run run = flash({QStringLiteral("erase"), QStringLiteral("--wait"), QStringLiteral("30")},
                              [this] { QCOMPARE(first_.ask(plugCommand()), QStringLiteral("ok")); });
        QCOMPARE(run.code, 4);
        QVERIFY2(run.err.contains(QRegularExpression(
                     QStringLiteral("No access to /dev/hidraw\\d+: Permission denied"))),
                 qPrintable(run.err));
        QVERIFY(run.err.contains(QStringLiteral("The node belongs to user root, group root, mode 0600.")));
        QVERIFY(run.err.contains(QStringLiteral("is not installed (looked in /usr/lib/udev/rules.d and "
                                                "/etc/udev/rules.d)")));
        QVERIFY(run.err.contains(QStringLiteral("sudo udevadm control --reload-rules")));
        QVERIFY(run.err.contains(QStringLiteral("sudo usermod -aG plugdev ")));
        QCOMPARE(first_.trail(), QString());
    }

    // With the rule, as the unprivileged user.
    void listAsTheUser()
    {
        const Run run = flash({QStringLiteral("list"), QStringLiteral("--json"), QStringLiteral("--wait"),
                               QStringLiteral("30")},
                              [this] { QCOMPARE(first_.ask(plugCommand()), QStringLiteral("ok")); });
        QCOMPARE(run.code, 0);
        const QList<QJsonObject> devices = run.events(QStringLiteral("device"));
        QCOMPARE(devices.size(), 1);
        const QJsonObject d = devices.front();
        QCOMPARE(d.value("state").toString(), QStringLiteral("ready"));
        QCOMPARE(d.value("serial").toString(), QStringLiteral("KX312"));
        QCOMPARE(d.value("model").toString(), QStringLiteral("Vornex 300"));
        QVERIFY2(d.value("node").toString().startsWith(QStringLiteral("/dev/hidraw")),
                 qPrintable(d.value("node").toString()));
        QVERIFY2(QRegularExpression(QStringLiteral("^\\d+-\\d+(\\.\\d+)*$"))
                     .match(d.value("port").toString())
                     .hasMatch(),
                 qPrintable(d.value("port").toString()));
        QCOMPARE(d.value("values").toObject().value("image_start").toInt(), int(kImageStart));
        QCOMPARE(d.value("values").toObject().value("read_length").toInt(), kImageSize);
        QCOMPARE(first_.trail(), QStringLiteral("I"));
    }

    void programWithMemoryChecked()
    {
        const Run run = flash({QStringLiteral("program"), QStringLiteral("--wait"), QStringLiteral("30"),
                               QStringLiteral("--json"), image_},
                              [this] { QCOMPARE(first_.ask(plugCommand()), QStringLiteral("ok")); });
        QCOMPARE(run.code, 0);
        QCOMPARE(run.events(QStringLiteral("result")).value(0).value("outcome").toString(),
                 QStringLiteral("verified"));
        QCOMPARE(first_.trail(), QStringLiteral("IE") + QString(100, u'W') + QString(135, u'R'));
        checkMemory(first_);
    }

    void twoBootloadersInParallel()
    {
        // Both carry serial KX312, as identical devices do: they differ by port only.
        const Run run = flash({QStringLiteral("--all"), QStringLiteral("--count"), QStringLiteral("2"),
                               QStringLiteral("--wait"), QStringLiteral("60"), QStringLiteral("--json"),
                               QStringLiteral("program"), image_},
                              [this] {
                                  QCOMPARE(first_.ask(plugCommand()), QStringLiteral("ok"));
                                  QCOMPARE(second_.ask(plugCommand()), QStringLiteral("ok"));
                              });
        QVERIFY2(run.code == 0, qPrintable(run.err));
        const QList<QJsonObject> results = run.events(QStringLiteral("result"));
        QCOMPARE(results.size(), 2);
        QVERIFY(results[0].value("port").toString() != results[1].value("port").toString());
        for (const QJsonObject& r : results) {
            QCOMPARE(r.value("outcome").toString(), QStringLiteral("verified"));
            QCOMPARE(r.value("serial").toString(), QStringLiteral("KX312"));
        }
        // In parallel: each device's first write came before the other's last read.
        int written = 0;
        for (const QJsonObject& line : run.events(QStringLiteral("stage"))) {
            if (line.value("stage").toString() == QStringLiteral("write") &&
                line.value("state").toString() == QStringLiteral("started"))
                ++written;
            if (line.value("stage").toString() == QStringLiteral("read") &&
                line.value("state").toString() == QStringLiteral("done"))
                QCOMPARE(written, 2);
        }
        checkMemory(first_);
        checkMemory(second_);
    }

    // Automatic mode on a bench of two sockets: one unit plugged in, then another, then the
    // first unplugged and plugged straight back in, which hidraw gives the node it had.
    void automaticModeTwoUnitsAndAReplug()
    {
        const QString log = dir_.filePath(QStringLiteral("replug.jsonl"));
        AutoRun station({QStringLiteral("--auto"), QStringLiteral("--all"), QStringLiteral("--expect-model"),
                         QStringLiteral("KX3"), QStringLiteral("--log"), log, QStringLiteral("--json"),
                         QStringLiteral("program"), image_});
        // Units plugged in before the station has looked would be left alone.
        QVERIFY2(station.waitForLog(log), qPrintable(station.sofar().out));
        QCOMPARE(first_.ask(plugCommand()), QStringLiteral("ok"));
        QVERIFY2(station.waitFor(QStringLiteral("result"), 1), qPrintable(station.sofar().out));
        QCOMPARE(second_.ask(plugCommand()), QStringLiteral("ok"));
        QVERIFY2(station.waitFor(QStringLiteral("result"), 2), qPrintable(station.sofar().out));
        checkMemory(second_);
        checkMemory(first_);
        // Its memory wiped, so that only a second run can make it right again.
        QCOMPARE(first_.ask(QStringLiteral("fill 0")), QStringLiteral("ok"));
        first_.trail();
        QCOMPARE(first_.ask(QStringLiteral("unplug")), QStringLiteral("ok"));
        QCOMPARE(first_.ask(plugCommand()), QStringLiteral("ok"));
        QVERIFY2(station.waitFor(QStringLiteral("result"), 3), qPrintable(station.sofar().out));
        const Run run = station.stop();
        QVERIFY2(run.code == 0, qPrintable(run.err));

        const QList<QJsonObject> results = run.events(QStringLiteral("result"));
        QCOMPARE(results.size(), 3);
        QCOMPARE(results[2].value("port").toString(), results[0].value("port").toString());
        QVERIFY(results[1].value("port").toString() != results[0].value("port").toString());
        // Said, not asserted: whether the replug reused the node is the kernel's choice.
        qInfo("replug: node %s, then %s", qPrintable(results[0].value("node").toString()),
              qPrintable(results[2].value("node").toString()));
        for (const QJsonObject& r : results)
            QCOMPARE(r.value("outcome").toString(), QStringLiteral("verified"));
        QCOMPARE(first_.trail(), QStringLiteral("IE") + QString(100, u'W') + QString(135, u'R'));
        checkMemory(first_);

        const QList<QJsonObject> started = logRecords(log, QStringLiteral("started"));
        const QList<QJsonObject> finished = logRecords(log, QStringLiteral("finished"));
        QCOMPARE(started.size(), 3);
        QCOMPARE(finished.size(), 3);
        for (int i = 0; i < 3; ++i) {
            QCOMPARE(finished[i].value("id"), started[i].value("id"));
            QCOMPARE(finished[i].value("outcome").toString(), QStringLiteral("verified"));
            QCOMPARE(finished[i].value("port"), results[i].value("port"));
        }
    }

    // A unit that pulls itself out on its 21st write report: recorded as cut short, and run
    // from the start once it is back.
    void automaticModeUnplugMidWrite()
    {
        const QString log = dir_.filePath(QStringLiteral("unplug.jsonl"));
        AutoRun station({QStringLiteral("--auto"), QStringLiteral("--all"), QStringLiteral("--expect-model"),
                         QStringLiteral("KX3"), QStringLiteral("--log"), log, QStringLiteral("--json"),
                         QStringLiteral("program"), image_});
        QVERIFY2(station.waitForLog(log), qPrintable(station.sofar().out));
        QCOMPARE(first_.ask(QStringLiteral("fault unplug write 20")), QStringLiteral("ok"));
        QCOMPARE(first_.ask(plugCommand()), QStringLiteral("ok"));
        QVERIFY2(station.waitFor(QStringLiteral("result"), 1), qPrintable(station.sofar().out));
        QCOMPARE(first_.trail(), QStringLiteral("IE") + QString(21, u'W'));
        QCOMPARE(first_.ask(QStringLiteral("fault clear")), QStringLiteral("ok"));
        QCOMPARE(first_.ask(plugCommand()), QStringLiteral("ok"));
        QVERIFY2(station.waitFor(QStringLiteral("result"), 2), qPrintable(station.sofar().out));
        const Run run = station.stop();
        // The cut-short unit's status outranks the good one's.
        QVERIFY2(run.code == 5, qPrintable(run.err));

        const QList<QJsonObject> results = run.events(QStringLiteral("result"));
        QCOMPARE(results.size(), 2);
        QCOMPARE(results[0].value("outcome").toString(), QStringLiteral("released"));
        QCOMPARE(results[0].value("stage").toString(), QStringLiteral("write"));
        QCOMPARE(results[1].value("outcome").toString(), QStringLiteral("verified"));
        QCOMPARE(first_.trail(), QStringLiteral("IE") + QString(100, u'W') + QString(135, u'R'));
        checkMemory(first_);

        const QList<QJsonObject> finished = logRecords(log, QStringLiteral("finished"));
        QCOMPARE(logRecords(log, QStringLiteral("started")).size(), 2);
        QCOMPARE(finished.size(), 2);
        QCOMPARE(finished[0].value("outcome").toString(), QStringLiteral("released"));
        QCOMPARE(finished[1].value("outcome").toString(), QStringLiteral("verified"));
    }

private:
    void checkMemory(Gadget& gadget)
    {
        const QByteArray flash = gadget.flash(dir_.filePath(QStringLiteral("flash.bin"))).left(kImageSize);
        QCOMPARE(flash.mid(kImageStart), patternImage(kImageSize).mid(kImageStart));
        QCOMPARE(flash.left(kImageStart), QByteArray(kImageStart, char(0xFF)));
    }

    QTemporaryDir dir_;
    QString image_;
    Gadget first_;
    Gadget second_{qEnvironmentVariable("LAB_GADGET2_SOCKET")};
};

QTEST_GUILESS_MAIN(TestLabStation)
#include "test_lab_station.moc"
