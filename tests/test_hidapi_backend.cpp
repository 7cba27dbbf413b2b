// The Linux backend without hardware: setting up, listing, failing to open, finding report
// lengths in sysfs, and shaping reads the way the rest of the program expects them.

#include "HidapiBackend.h"

#include <QDir>
#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <hidapi.h>

#include <cerrno>
#include <set>

namespace {

// A vendor-defined device with one 64-byte report each way and no report IDs.
const QByteArray kVendorDescriptor =
    QByteArray::fromHex("06 00FF 09 01 A1 01 15 00 26 FF00 75 08 95 40 09 01 81 02 09 01 91 02 C0");

int openError(HidapiBackend& backend, const QString& path)
{
    OpenResult result = backend.open(path);
    if (const auto* failure = std::get_if<OpenFailure>(&result))
        return failure->errorCode;
    return 0;
}

bool writeFile(const QString& path, const QByteArray& contents)
{
    QFile file(path);
    return QDir().mkpath(QFileInfo(path).path()) && file.open(QIODevice::WriteOnly) &&
           file.write(contents) == contents.size();
}

} // namespace

class TestHidapiBackend : public QObject
{
    Q_OBJECT
private slots:
    void constructsAndLists();
    void openFailureCarriesTheSystemError();
    void descriptorPath_data();
    void descriptorPath();
    void lengthsFromFakeSysfs();
    void deviceListFromHidapi();
    void readsGetTheReportIdByte();
    void readOutcomes();
};

void TestHidapiBackend::constructsAndLists()
{
    HidapiBackend backend;
    QSignalSpy changed(&backend, &HidBackend::devicesChanged);
    const std::vector<HidDeviceInfo> devices = backend.enumerate();

    const QStringList nodes =
        QDir(QStringLiteral("/dev")).entryList({QStringLiteral("hidraw*")}, QDir::System);
    if (nodes.isEmpty())
        QVERIFY(devices.empty());
    std::set<QString> paths;
    for (const HidDeviceInfo& device : devices) {
        QVERIFY(!device.path.isEmpty());
        QVERIFY2(paths.insert(device.path).second, qPrintable(device.path));
    }
    // Nothing was plugged in or out: a notice now would only make the program list again.
    QCoreApplication::processEvents();
    QCOMPARE(changed.count(), 0);
}

void TestHidapiBackend::openFailureCarriesTheSystemError()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    HidapiBackend backend;

    QCOMPARE(openError(backend, dir.filePath(QStringLiteral("hidraw99"))), ENOENT);
    // The system's own reason, not a generic one.
    QCOMPARE(openError(backend, dir.path()), EISDIR);
    // A file that opens but is no HID device has no report descriptor to go by.
    const QString plainFile = dir.filePath(QStringLiteral("hidraw0"));
    QVERIFY(writeFile(plainFile, "not a device"));
    QCOMPARE(openError(backend, plainFile), EIO);
}

void TestHidapiBackend::descriptorPath_data()
{
    QTest::addColumn<QString>("device");
    QTest::addColumn<QString>("expected");

    QTest::newRow("first node") << "/dev/hidraw0"
                                << "/sys/class/hidraw/hidraw0/device/report_descriptor";
    QTest::newRow("two digits") << "/dev/hidraw12"
                                << "/sys/class/hidraw/hidraw12/device/report_descriptor";
    QTest::newRow("no number") << "/dev/hidraw" << QString();
    QTest::newRow("not a number") << "/dev/hidrawX" << QString();
    QTest::newRow("trailing junk") << "/dev/hidraw1a" << QString();
    QTest::newRow("other device") << "/dev/ttyUSB0" << QString();
    QTest::newRow("empty") << QString() << QString();
}

void TestHidapiBackend::descriptorPath()
{
    QFETCH(QString, device);
    QFETCH(QString, expected);
    QCOMPARE(hidraw::reportDescriptorPath(device), expected);
}

void TestHidapiBackend::lengthsFromFakeSysfs()
{
    QTemporaryDir sysfs;
    QVERIFY(sysfs.isValid());
    const QString root = sysfs.path();
    QVERIFY(writeFile(root + QStringLiteral("/class/hidraw/hidraw3/device/report_descriptor"),
                      kVendorDescriptor));
    QVERIFY(writeFile(root + QStringLiteral("/class/hidraw/hidraw4/device/report_descriptor"),
                      QByteArray()));

    const std::optional<ParsedReportLengths> lengths =
        hidraw::reportLengthsFromSysfs(QStringLiteral("/dev/hidraw3"), root);
    QVERIFY(lengths.has_value());
    QCOMPARE(*lengths, (ParsedReportLengths{65, 65, false}));

    QVERIFY(!hidraw::reportLengthsFromSysfs(QStringLiteral("/dev/hidraw4"), root));
    QVERIFY(!hidraw::reportLengthsFromSysfs(QStringLiteral("/dev/hidraw5"), root));
    QVERIFY(!hidraw::reportLengthsFromSysfs(QStringLiteral("/dev/ttyUSB0"), root));
}

void TestHidapiBackend::deviceListFromHidapi()
{
    // hidapi's list: the bootloader listed twice (two top-level collections), a device that
    // gives no strings, and an entry without a path.
    wchar_t product[] = L"Bootloader \u00c5";
    wchar_t manufacturer[] = L"Zelmora";
    wchar_t serial[] = L"ZB012345";
    char bootPath[] = "/dev/hidraw1";
    char barePath[] = "/dev/hidraw2";

    hid_device_info noPath{};
    hid_device_info bare{};
    bare.path = barePath;
    bare.next = &noPath;
    hid_device_info bootAgain{};
    bootAgain.path = bootPath;
    bootAgain.usage = 2;
    bootAgain.next = &bare;
    hid_device_info boot{};
    boot.path = bootPath;
    boot.product_string = product;
    boot.manufacturer_string = manufacturer;
    boot.serial_number = serial;
    boot.usage = 1;
    boot.next = &bootAgain;

    const std::vector<HidDeviceInfo> devices = hidraw::deviceInfos(&boot);
    QCOMPARE(devices.size(), std::size_t{2});
    QCOMPARE(devices[0].path, QStringLiteral("/dev/hidraw1"));
    QCOMPARE(devices[0].product, QStringLiteral("Bootloader \u00c5"));
    QCOMPARE(devices[0].manufacturer, QStringLiteral("Zelmora"));
    QCOMPARE(devices[0].serial, QStringLiteral("ZB012345"));
    QCOMPARE(devices[1].path, QStringLiteral("/dev/hidraw2"));
    QVERIFY(devices[1].product.isEmpty() && devices[1].manufacturer.isEmpty() &&
            devices[1].serial.isEmpty());

    QVERIFY(hidraw::deviceInfos(nullptr).empty());
}

void TestHidapiBackend::readsGetTheReportIdByte()
{
    // 65 bytes, as the program sizes its buffer from the input report length.
    std::vector<std::uint8_t> buffer(65, 0xEE);

    // Without report IDs, hidraw hands over the bare 64-byte payload: it must land after a
    // 0 report ID byte.
    std::size_t offered = 0;
    const std::uint8_t* offeredAt = nullptr;
    ReadResult r = hidraw::readReport(buffer, false, [&](std::span<std::uint8_t> target) {
        offered = target.size();
        offeredAt = target.data();
        std::fill(target.begin(), target.end(), 0x42);
        return int(target.size());
    });
    QCOMPARE(offered, std::size_t{64});
    QCOMPARE(offeredAt, buffer.data() + 1);
    QCOMPARE(r.status, ReadResult::Status::Report);
    QCOMPARE(r.size, std::size_t{65});
    QCOMPARE(buffer[0], std::uint8_t{0});
    QCOMPARE(buffer[1], std::uint8_t{0x42});
    QCOMPARE(buffer[64], std::uint8_t{0x42});

    // With report IDs, hidraw's data already starts with the ID.
    std::fill(buffer.begin(), buffer.end(), 0xEE);
    r = hidraw::readReport(buffer, true, [&](std::span<std::uint8_t> target) {
        offered = target.size();
        offeredAt = target.data();
        target[0] = 0x01;
        std::fill(target.begin() + 1, target.begin() + 33, 0x42);
        return 33;
    });
    QCOMPARE(offered, std::size_t{65});
    QCOMPARE(offeredAt, buffer.data());
    QCOMPARE(r.status, ReadResult::Status::Report);
    QCOMPARE(r.size, std::size_t{33});
    QCOMPARE(buffer[0], std::uint8_t{0x01});
    QCOMPARE(buffer[32], std::uint8_t{0x42});
    QCOMPARE(buffer[33], std::uint8_t{0xEE});
}

void TestHidapiBackend::readOutcomes()
{
    std::vector<std::uint8_t> buffer(65, 0xEE);
    for (const bool ids : {false, true}) {
        // hidapi returns -1 once the device has gone; the read thread must see Gone and stop
        // rather than try again.
        ReadResult r = hidraw::readReport(buffer, ids, [](std::span<std::uint8_t>) { return -1; });
        QCOMPARE(r.status, ReadResult::Status::Gone);
        QCOMPARE(r.size, std::size_t{0});

        r = hidraw::readReport(buffer, ids, [](std::span<std::uint8_t>) { return 0; });
        QCOMPARE(r.status, ReadResult::Status::Timeout);
        QCOMPARE(r.size, std::size_t{0});
        // Nothing was read, so nothing was written.
        QCOMPARE(buffer[0], std::uint8_t{0xEE});
    }
}

QTEST_MAIN(TestHidapiBackend)
#include "test_hidapi_backend.moc"
