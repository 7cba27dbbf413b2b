// SPDX-FileCopyrightText: 2026 ZELMORA BootLoader developers
// SPDX-License-Identifier: Apache-2.0

// fwupd's own code with the ZELMORA bootloader plugin (fwupdtool, built by
// integrations/fwupd/build-fwupd.sh) through the real USB stack: run by fwupd-run.sh inside
// the lab's guest, as root as fwupdtool runs, against the bootloader the gadget program plays.
// The cabinets come from integrations/fwupd/make-cabinet.sh, made by run-lab-fwupd.sh.

#include "LabGadget.h"

#include <QDir>
#include <QElapsedTimer>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTest>

namespace {

constexpr std::uint32_t kImageStart = 2048;
constexpr int kImageSize = 2048 + 6000; // 100 write reports, 135 read reports
constexpr int kRunLimitMs = 120000; // each fwupdtool run; a good install takes seconds
// fwupd's name for the hidraw instance HIDRAW\VEN_1209&DEV_0001 (the lab gadget's ids).
const QString kGuid = QStringLiteral("64b4dd09-ecc1-5451-8289-87cb3a48f4d4");

QString plugCommand()
{
    return QStringLiteral("plug %1 %2 %2").arg(kImageStart).arg(kImageSize);
}

struct Run
{
    int code = -1;
    QString out;
    QString err;
    qint64 ms = 0;
    QString all() const { return out + err; }
};

// The environment: this process's, with the given variables added.
Run fwupdtool(const QStringList& arguments, const QStringList& environment = {})
{
    QProcess process;
    if (!environment.isEmpty()) {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        for (const QString& entry : environment)
            env.insert(entry.section(u'=', 0, 0), entry.section(u'=', 1));
        process.setProcessEnvironment(env);
    }
    QElapsedTimer clock;
    clock.start();
    process.start(qEnvironmentVariable("LAB_FWUPDTOOL"), arguments);
    Run run;
    if (!process.waitForStarted(10000)) {
        run.err = process.errorString();
        return run;
    }
    if (!process.waitForFinished(kRunLimitMs))
        process.kill(), process.waitForFinished();
    run.ms = clock.elapsed();
    run.code = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    run.out = QString::fromUtf8(process.readAllStandardOutput());
    run.err = QString::fromUtf8(process.readAllStandardError());
    // The whole output, verbose log included, is kept beside the results: a failure's
    // message shows only its start.
    if (const QString logs = qEnvironmentVariable("LAB_FWUPD_LOGS"); !logs.isEmpty()) {
        QFile log(QDir(logs).filePath(QString::fromUtf8(QTest::currentTestFunction()) + ".log"));
        if (log.open(QIODevice::Append)) {
            log.write(QStringLiteral("$ fwupdtool %1\nexit %2 after %3 ms\n")
                          .arg(arguments.join(u' '))
                          .arg(run.code)
                          .arg(run.ms)
                          .toUtf8());
            log.write(run.all().toUtf8());
        }
    }
    return run;
}

QString cabinet(const QString& name)
{
    return QDir(qEnvironmentVariable("LAB_FWUPD_CABS")).filePath(name);
}

QByteArray readFile(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// The bootloader's entry in get-devices' JSON, or an empty object.
QJsonObject bootloaderEntry(const QString& json)
{
    const QJsonArray devices =
        QJsonDocument::fromJson(json.toUtf8()).object().value(QStringLiteral("Devices")).toArray();
    for (const QJsonValue& d : devices) {
        const QJsonObject o = d.toObject();
        if (o.value(QStringLiteral("Guid")).toArray().contains(kGuid))
            return o;
    }
    return {};
}

} // namespace

class TestLabFwupd : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase()
    {
        QVERIFY2(QFileInfo(qEnvironmentVariable("LAB_FWUPDTOOL")).isExecutable(),
                 "LAB_FWUPDTOOL names no program");
        QCOMPARE(gadget_.ask(QStringLiteral("status")).left(2), QStringLiteral("ok"));
        QVERIFY(dir_.isValid());
    }

    void init()
    {
        QCOMPARE(gadget_.ask(QStringLiteral("fault clear")), QStringLiteral("ok"));
        QCOMPARE(gadget_.ask(QStringLiteral("unplug")), QStringLiteral("ok"));
        QCOMPARE(gadget_.ask(plugCommand()), QStringLiteral("ok"));
        QCOMPARE(gadget_.ask(QStringLiteral("fill 0")), QStringLiteral("ok"));
        // The kernel needs a moment to make the hidraw node.
        QTest::qWait(2000);
        gadget_.trail();
    }

    void getDevicesListsTheBootloader()
    {
        const Run run = fwupdtool({QStringLiteral("get-devices"), QStringLiteral("--json")});
        QVERIFY2(run.code == 0, qPrintable(run.all()));
        const QJsonObject device = bootloaderEntry(run.out);
        QVERIFY2(!device.isEmpty(), qPrintable(run.out));
        QCOMPARE(device.value(QStringLiteral("Plugin")).toString(), QStringLiteral("zelmora_bootloader"));
        QCOMPARE(device.value(QStringLiteral("VersionBootloader")).toString(), QStringLiteral("1.2"));
        QCOMPARE(device.value(QStringLiteral("Version")).toString(), QStringLiteral("0.0.0"));
        QVERIFY(device.value(QStringLiteral("Protocols")).toArray().contains(
            QStringLiteral("com.zelmora.bootloader")));
        QVERIFY(device.value(QStringLiteral("Flags")).toArray().contains(QStringLiteral("updatable")));
        QVERIFY(device.value(QStringLiteral("Flags")).toArray().contains(QStringLiteral("is-bootloader")));
        // Only the info request went to the device.
        QVERIFY2(!gadget_.trail().contains(u'E'), "get-devices erased the device");
    }

    void installProgramsTheDevice()
    {
        const Run run = fwupdtool({QStringLiteral("install"), cabinet(QStringLiteral("good.cab")),
                                   QStringLiteral("--assume-yes"), QStringLiteral("--no-reboot-check"),
                                   QStringLiteral("--verbose")});
        QVERIFY2(run.code == 0, qPrintable(run.all()));
        const QString trail = gadget_.trail();
        QVERIFY2(trail.endsWith(QStringLiteral("E") + QString(100, u'W') + QString(135, u'R')),
                 qPrintable(trail));
        const QByteArray image = readFile(cabinet(QStringLiteral("image.upg")));
        QCOMPARE(image.size(), kImageSize);
        const QByteArray flash = gadget_.flash(dir_.filePath(QStringLiteral("flash.bin")));
        QVERIFY(flash.size() >= kImageSize);
        QCOMPARE(flash.left(kImageStart), QByteArray(kImageStart, char(0xFF)));
        QCOMPARE(flash.mid(kImageStart, kImageSize - kImageStart), image.mid(kImageStart));
    }

    void cabinetForAnotherDeviceIsRefused()
    {
        const Run run = fwupdtool({QStringLiteral("install"), cabinet(QStringLiteral("other-guid.cab")),
                                   QStringLiteral("--assume-yes"), QStringLiteral("--no-reboot-check"),
                                   QStringLiteral("--verbose")});
        QVERIFY2(run.code != 0, qPrintable(run.all()));
        // Refused because no device has the cabinet's GUID, with the bootloader present.
        QVERIFY2(run.all().contains(QStringLiteral("No supported devices found")), qPrintable(run.all()));
        QVERIFY2(!run.all().contains(QStringLiteral("No detected devices")), qPrintable(run.all()));
        QVERIFY2(!gadget_.trail().contains(u'E'), "erased for another device's cabinet");
    }

    void imageTooLargeIsRefusedBeforeErasing()
    {
        const Run run = fwupdtool({QStringLiteral("install"), cabinet(QStringLiteral("too-large.cab")),
                                   QStringLiteral("--assume-yes"), QStringLiteral("--no-reboot-check"),
                                   QStringLiteral("--verbose")});
        QVERIFY2(run.code != 0, qPrintable(run.all()));
        QVERIFY2(run.all().contains(QStringLiteral("too large")), qPrintable(run.all()));
        QVERIFY2(!gadget_.trail().contains(u'E'), "erased for an image too large");
    }

    void silentDeviceEndsWithAnErrorNotAHang()
    {
        QCOMPARE(gadget_.ask(QStringLiteral("fault silent write 3")), QStringLiteral("ok"));
        const Run run = fwupdtool({QStringLiteral("install"), cabinet(QStringLiteral("good.cab")),
                                   QStringLiteral("--assume-yes"), QStringLiteral("--no-reboot-check"),
                                   QStringLiteral("--verbose")});
        QVERIFY2(run.code != 0 && run.code != -1, qPrintable(run.all()));
        QVERIFY2(run.all().contains(QStringLiteral("no reply to write within 5000 ms")),
                 qPrintable(run.all()));
        // The reply timeout, not the test's limit, ended it; nothing was sent after the
        // unanswered report.
        QVERIFY2(run.ms < kRunLimitMs / 2, qPrintable(QString::number(run.ms)));
        const QString trail = gadget_.trail();
        QVERIFY2(trail.endsWith(QStringLiteral("EWWWW")), qPrintable(trail));
    }

    // On demand only (integrations/fwupd/record-emulation.sh): fwupd records the plugin's
    // exchange with the bootloader during an install, to be replayed without the device.
    // A small device (ImageStart 512, 2,302 bytes: 30 write reports, 39 read reports) keeps
    // the recording small.
    void recordInstallForEmulation()
    {
        const QString out = qEnvironmentVariable("LAB_FWUPD_RECORD");
        if (out.isEmpty())
            QSKIP("records only on demand: integrations/fwupd/record-emulation.sh");
        constexpr int kRecordStart = 512;
        constexpr int kRecordSize = 2302;
        QCOMPARE(gadget_.ask(QStringLiteral("unplug")), QStringLiteral("ok"));
        QCOMPARE(gadget_.ask(QStringLiteral("plug %1 %2 %2").arg(kRecordStart).arg(kRecordSize)),
                 QStringLiteral("ok"));
        QTest::qWait(2000);
        gadget_.trail();

        // The tag is kept in fwupd's state: the next run records the device from its setup on.
        const Run tag = fwupdtool({QStringLiteral("emulation-tag"), kGuid, QStringLiteral("--verbose")});
        QVERIFY2(tag.code == 0, qPrintable(tag.all()));
        gadget_.trail();

        const QString recording = QDir(out).filePath(QStringLiteral("install-emulation.zip"));
        const Run run = fwupdtool({QStringLiteral("install"), cabinet(QStringLiteral("record.cab")),
                                   QStringLiteral("--assume-yes"), QStringLiteral("--no-reboot-check"),
                                   QStringLiteral("--verbose")},
                                  {QStringLiteral("FWUPD_EMULATION_SAVE=") + recording});
        QVERIFY2(run.code == 0, qPrintable(run.all()));
        // The info request of the device's setup, then the update: all of it is recorded.
        QCOMPARE(gadget_.trail(), QStringLiteral("IE") + QString(30, u'W') + QString(39, u'R'));
        const QByteArray image = readFile(cabinet(QStringLiteral("record.upg")));
        QCOMPARE(image.size(), kRecordSize);
        const QByteArray flash = gadget_.flash(dir_.filePath(QStringLiteral("flash.bin")));
        QCOMPARE(flash.left(kRecordStart), QByteArray(kRecordStart, char(0xFF)));
        QCOMPARE(flash.mid(kRecordStart, kRecordSize - kRecordStart), image.mid(kRecordStart));
        QVERIFY2(!readFile(recording).isEmpty(), qPrintable(run.all()));
        QVERIFY(QFile::copy(cabinet(QStringLiteral("record.cab")),
                            QDir(out).filePath(QStringLiteral("install.cab"))));
    }

private:
    Gadget gadget_;
    QTemporaryDir dir_;
};

QTEST_GUILESS_MAIN(TestLabFwupd)
#include "test_lab_fwupd.moc"
