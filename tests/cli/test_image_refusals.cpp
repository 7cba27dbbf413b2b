// SPDX-FileCopyrightText: 2026 ZELMORA BootLoader developers
// SPDX-License-Identifier: Apache-2.0

// The station's judgement of an image before anything is erased, over the cases in the table
// the fwupd plugin's own test reads too, so that both refuse the same images for the same
// reasons. Each case runs the station's real device run (program) on the virtual bootloader.

#include "DeviceRun.h"
#include "HidCtl.h"
#include "StableNames.h"
#include "VirtualHidBackend.h"

#include <QFile>
#include <QSignalSpy>
#include <QTest>

namespace {

struct RefusalCase
{
    QString name;
    protocol::InfoValues values;
    std::size_t imageSize = 0;
    QString refusal; // the table's name; "none" when the image is written
};

std::uint32_t number(const QString& field)
{
    bool ok = false;
    const qulonglong value = field.trimmed().toULongLong(&ok, 0);
    if (!ok || value > 0xFFFFFFFFu)
        qFatal("refusal table: '%s' is not a number", qPrintable(field));
    return std::uint32_t(value);
}

QList<RefusalCase> readTable(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text))
        qFatal("cannot read the refusal table %s", qPrintable(path));
    QList<RefusalCase> cases;
    while (!file.atEnd()) {
        const QString line = QString::fromUtf8(file.readLine()).trimmed();
        if (line.isEmpty() || line.startsWith(u'#'))
            continue;
        const QStringList f = line.split(u';');
        if (f.size() != 6)
            qFatal("refusal table: not six fields: %s", qPrintable(line));
        cases.append({f[0].trimmed(), {number(f[1]), number(f[2]), number(f[3])}, number(f[4]),
                      f[5].trimmed()});
    }
    return cases;
}

// The table spells the station's stable names with dashes, as fwupd names things.
QString tableName(const DeviceRunResult& r)
{
    if (!r.operation)
        return QStringLiteral("not run");
    if (r.operation->outcome != Outcome::Refused)
        return r.operation->outcome == Outcome::Verified ? QStringLiteral("none")
                                                         : outcomeName(r.operation->outcome);
    return refusalName(r.operation->refusal).replace(u'_', u'-');
}

std::vector<std::uint8_t> patternImage(std::size_t size)
{
    std::vector<std::uint8_t> image(size);
    for (std::size_t i = 0; i < size; ++i)
        image[i] = std::uint8_t((i * 7 + 3) & 0xFF);
    return image;
}

} // namespace

Q_DECLARE_METATYPE(protocol::InfoValues)

class ImageRefusalsTest : public QObject
{
    Q_OBJECT
private slots:
    void tableIsRead();
    void stationJudgesAsTheTable_data();
    void stationJudgesAsTheTable();
};

void ImageRefusalsTest::tableIsRead()
{
    const auto cases = readTable(QStringLiteral(REFUSAL_TABLE));
    QVERIFY(cases.size() >= 10);
    QStringList kinds;
    for (const auto& c : cases)
        kinds << c.refusal;
    for (const char* kind : {"none", "too-large", "empty-image", "nothing-to-write",
                             "bad-read-length", "nothing-to-compare"})
        QVERIFY2(kinds.contains(QLatin1String(kind)), kind);
}

void ImageRefusalsTest::stationJudgesAsTheTable_data()
{
    QTest::addColumn<protocol::InfoValues>("values");
    QTest::addColumn<qulonglong>("imageSize");
    QTest::addColumn<QString>("refusal");
    for (const auto& c : readTable(QStringLiteral(REFUSAL_TABLE)))
        QTest::newRow(qPrintable(c.name)) << c.values << qulonglong(c.imageSize) << c.refusal;
}

void ImageRefusalsTest::stationJudgesAsTheTable()
{
    QFETCH(protocol::InfoValues, values);
    QFETCH(qulonglong, imageSize);
    QFETCH(QString, refusal);

    VirtualHidBackend backend;
    HidCtl controller{backend};
    VirtualDeviceConfig config;
    config.info = values;
    config.flashSize = 0x30000;
    auto device = backend.plug(config);
    HidDevice* hid = nullptr;
    QVERIFY(QTest::qWaitFor([&] {
        hid = controller.reserveNext();
        return hid != nullptr;
    }));

    auto image = std::make_shared<const std::vector<std::uint8_t>>(patternImage(std::size_t(imageSize)));
    DeviceRun run(*hid, Command::Program, image, std::chrono::milliseconds(300));
    QSignalSpy finished(&run, &DeviceRun::finished);
    run.start();
    QVERIFY(finished.wait(30000));
    const auto result = finished.takeFirst().at(0).value<DeviceRunResult>();
    QCOMPARE(result.attach.outcome, Outcome::Done);
    QCOMPARE(tableName(result), refusal);

    // A refused image leaves the device as it was: after the info request nothing was sent.
    if (refusal != QLatin1String("none")) {
        QCOMPARE(device->receivedCount(), std::size_t(1));
        return;
    }
    const auto flash = device->flash();
    for (std::size_t i = values.ImageStart; i < imageSize; ++i)
        QCOMPARE(flash[i], (*image)[i]);
}

QTEST_GUILESS_MAIN(ImageRefusalsTest)
#include "test_image_refusals.moc"
