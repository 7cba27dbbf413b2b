// SPDX-FileCopyrightText: 2026 ZELMORA BootLoader developers
// SPDX-License-Identifier: Apache-2.0

// The Linux backend without hardware: setting up, listing, failing to open, finding report
// lengths in sysfs, and a connection's reads and writes over a socket pair standing in for
// the hidraw node (a SOCK_SEQPACKET pair keeps report boundaries the way hidraw does).

#include "HidrawBackend.h"

#include <QDir>
#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <hidapi.h>

#include <atomic>
#include <cerrno>
#include <csignal>
#include <future>
#include <set>
#include <thread>
#include <utility>

#include <fcntl.h>
#include <pthread.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

// A vendor-defined device with one 64-byte report each way and no report IDs.
const QByteArray kVendorDescriptor =
    QByteArray::fromHex("06 00FF 09 01 A1 01 15 00 26 FF00 75 08 95 40 09 01 81 02 09 01 91 02 C0");

// A regular file stands in for the hidraw node: what matters here is that two descriptors
// open the same file, and flock treats any file alike.
struct LockableNode
{
    LockableNode() : path(dir.filePath(QStringLiteral("hidraw0")))
    {
        QFile file(path);
        created = file.open(QIODevice::WriteOnly);
    }
    int open() const { return ::open(QFile::encodeName(path).constData(), O_RDWR | O_CLOEXEC); }
    OpenResult connect() const { return hidraw::connectionOnNode(open(), {65, 65, false}); }

    QTemporaryDir dir;
    QString path;
    bool created = false;
};

bool isConnection(const OpenResult& result)
{
    return std::holds_alternative<std::unique_ptr<HidConnection>>(result);
}

// Why the open failed; code 0 when it did not.
SystemError openFailure(HidrawBackend& backend, const QString& path)
{
    OpenResult result = backend.open(path);
    if (const auto* failure = std::get_if<SystemError>(&result))
        return *failure;
    return {};
}

int openError(HidrawBackend& backend, const QString& path)
{
    return openFailure(backend, path).code;
}

SystemError writeFailure(int code)
{
    return {code, SystemError::Action::Write};
}

SystemError readFailure(int code)
{
    return {code, SystemError::Action::Read};
}

bool writeFile(const QString& path, const QByteArray& contents)
{
    QFile file(path);
    return QDir().mkpath(QFileInfo(path).path()) && file.open(QIODevice::WriteOnly) &&
           file.write(contents) == contents.size();
}

std::unique_ptr<HidConnection> connectionOn(int fd, bool usesReportIds)
{
    OpenResult result = hidraw::connectionOnNode(fd, {65, 65, usesReportIds});
    if (auto* connection = std::get_if<std::unique_ptr<HidConnection>>(&result))
        return std::move(*connection);
    return nullptr;
}

// The connection holds one end of the pair; the test plays the device on the other.
struct FakeNode
{
    explicit FakeNode(bool usesReportIds)
    {
        int fds[2];
        if (::socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0, fds) != 0)
            return;
        device = fds[1];
        connection = connectionOn(fds[0], usesReportIds);
    }
    ~FakeNode() { unplug(); }
    FakeNode(const FakeNode&) = delete;
    FakeNode& operator=(const FakeNode&) = delete;

    bool ok() const { return connection && device >= 0; }
    bool send(const QByteArray& report) const
    {
        return ::send(device, report.constData(), std::size_t(report.size()), 0) ==
               report.size();
    }
    QByteArray receive() const
    {
        QByteArray message(1024, '\0');
        const ssize_t got = ::recv(device, message.data(), std::size_t(message.size()),
                                   MSG_DONTWAIT);
        message.resize(got < 0 ? 0 : got);
        return message;
    }
    void unplug()
    {
        if (device >= 0)
            ::close(device);
        device = -1;
    }

    std::unique_ptr<HidConnection> connection;
    int device = -1;
};

QByteArray pattern(int size, int first)
{
    QByteArray bytes(size, '\0');
    for (int i = 0; i < size; ++i)
        bytes[i] = char(first + i);
    return bytes;
}

QByteArray stored(const std::vector<std::uint8_t>& buffer, std::size_t size)
{
    return QByteArray(reinterpret_cast<const char*>(buffer.data()), qsizetype(size));
}

} // namespace

class TestHidrawBackend : public QObject
{
    Q_OBJECT
private slots:
    // A write to a socket whose other end has closed must come back as EPIPE, not end the
    // test; hidraw itself raises no signal.
    void initTestCase() { std::signal(SIGPIPE, SIG_IGN); }

    void constructsAndLists();
    void openFailureCarriesTheSystemError();
    void descriptorPath_data();
    void descriptorPath();
    void lengthsFromFakeSysfs();
    void portFromFakeSysfs_data();
    void portFromFakeSysfs();
    void replugOfTheSameNodeIsANewAppearance_data();
    void replugOfTheSameNodeIsANewAppearance();
    void deviceListFromHidapi();
    void writesSendTheReportAsGiven_data();
    void writesSendTheReportAsGiven();
    void writeFailures();
    void readsGetTheReportIdByte_data();
    void readsGetTheReportIdByte();
    void readOutcomes();
    void signalDuringReadIsNoHangUp();
    void readyHandleTellsWhenToRead();
    void nodeIsHeldByOneProgramAtATime();
    void lockGoesWithAHolderThatDies();
};

void TestHidrawBackend::constructsAndLists()
{
    HidrawBackend backend;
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

void TestHidrawBackend::openFailureCarriesTheSystemError()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    HidrawBackend backend;

    QCOMPARE(openError(backend, dir.filePath(QStringLiteral("hidraw99"))), ENOENT);
    // The system's own reason, not a generic one.
    QCOMPARE(openError(backend, dir.path()), EISDIR);
    // A file that opens but is no HID device has no report descriptor to go by.
    const QString plainFile = dir.filePath(QStringLiteral("hidraw0"));
    QVERIFY(writeFile(plainFile, "not a device"));
    QCOMPARE(openError(backend, plainFile), EIO);
    // And what was being done: opening the node, or finding out its report lengths.
    QCOMPARE(openFailure(backend, dir.path()).action, SystemError::Action::Open);
    QCOMPARE(openFailure(backend, plainFile).action, SystemError::Action::Describe);
    QVERIFY(!openFailure(backend, plainFile).inUse());
}

void TestHidrawBackend::descriptorPath_data()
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

void TestHidrawBackend::descriptorPath()
{
    QFETCH(QString, device);
    QFETCH(QString, expected);
    QCOMPARE(hidraw::reportDescriptorPath(device), expected);
}

void TestHidrawBackend::lengthsFromFakeSysfs()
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

void TestHidrawBackend::portFromFakeSysfs_data()
{
    QTest::addColumn<QString>("deviceDir"); // below <sysfs>/devices
    QTest::addColumn<QString>("port");
    QTest::newRow("behind a hub")
        << "pci0000:00/0000:00:14.0/usb1/1-1/1-1.2/1-1.2:1.0/0003:1209:0001.0004" << "1-1.2";
    QTest::newRow("two hubs deep")
        << "pci0000:00/0000:00:14.0/usb2/2-3/2-3.1/2-3.1.4/2-3.1.4:1.1/0003:1209:0001.0009"
        << "2-3.1.4";
    QTest::newRow("root hub port") << "platform/dummy_hcd.0/usb3/3-1/3-1:1.0/0003:1209:0001.0001"
                                   << "3-1";
    QTest::newRow("not on USB") << "platform/i2c-1/i2c-ELAN0001:00/0018:04F3:3098.0001" << "";
    QTest::newRow("virtual") << "virtual/misc/uhid/0003:1209:0001.0002" << "";
}

void TestHidrawBackend::portFromFakeSysfs()
{
    QFETCH(QString, deviceDir);
    QFETCH(QString, port);
    QTemporaryDir sysfs;
    QVERIFY(sysfs.isValid());
    const QString root = sysfs.path();
    const QString target = root + QStringLiteral("/devices/") + deviceDir;
    QVERIFY(QDir().mkpath(target));
    QVERIFY(QDir().mkpath(root + QStringLiteral("/class/hidraw/hidraw3")));
    QVERIFY(QFile::link(target, root + QStringLiteral("/class/hidraw/hidraw3/device")));

    QCOMPARE(hidraw::usbPortPath(QStringLiteral("/dev/hidraw3"), root), port);
    QCOMPARE(hidraw::usbPortPath(QStringLiteral("/dev/hidraw4"), root), QString());
    QCOMPARE(hidraw::usbPortPath(QStringLiteral("/dev/ttyUSB0"), root), QString());
}

void TestHidrawBackend::deviceListFromHidapi()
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

void TestHidrawBackend::writesSendTheReportAsGiven_data()
{
    QTest::addColumn<bool>("usesReportIds");
    QTest::addColumn<QByteArray>("report");

    // The 0 byte goes to the node too: it is usbhid that drops it for such devices.
    QTest::newRow("no report IDs") << false << QByteArray(1, '\0') + pattern(64, 0x40);
    QTest::newRow("report ID") << true << QByteArray(1, '\x01') + pattern(64, 0x40);
    QTest::newRow("short report") << true << QByteArray(1, '\x02') + pattern(8, 0x40);
}

void TestHidrawBackend::writesSendTheReportAsGiven()
{
    QFETCH(bool, usesReportIds);
    QFETCH(QByteArray, report);
    FakeNode node(usesReportIds);
    QVERIFY(node.ok());

    const auto* bytes = reinterpret_cast<const std::uint8_t*>(report.constData());
    QCOMPARE(node.connection->write(std::span(bytes, std::size_t(report.size()))), std::nullopt);
    QCOMPARE(node.receive(), report);
    // One write, one report.
    QCOMPARE(node.receive(), QByteArray());
}

void TestHidrawBackend::writeFailures()
{
    const std::vector<std::uint8_t> report(65, 0x5A);

    // The system's reason comes back as it is.
    {
        FakeNode node(false);
        QVERIFY(node.ok());
        node.unplug();
        QCOMPARE(node.connection->write(report), writeFailure(EPIPE));
    }

    // A pipe with one page of room, written without blocking: a report larger than the room
    // goes out in part, which is as bad as not at all.
    int fds[2];
    QVERIFY(::pipe2(fds, O_CLOEXEC | O_NONBLOCK) == 0);
    const int readEnd = fds[0];
    const int room = ::fcntl(fds[1], F_SETPIPE_SZ, 4096);
    QVERIFY(room > 0);
    std::unique_ptr<HidConnection> connection = connectionOn(fds[1], false);
    QVERIFY(connection);
    const std::vector<std::uint8_t> large(std::size_t(room) * 2, 0x5A);
    QCOMPARE(connection->write(large), writeFailure(EIO));
    // Now full: nothing goes out at all.
    QCOMPARE(connection->write(report), writeFailure(EAGAIN));
    ::close(readEnd);
}

void TestHidrawBackend::readsGetTheReportIdByte_data()
{
    QTest::addColumn<bool>("usesReportIds");
    QTest::addColumn<QByteArray>("sent");
    QTest::addColumn<QByteArray>("expected");

    // hidraw hands over the bare payload of a device without report IDs: it must land after
    // a 0 report ID byte.
    QTest::newRow("no report IDs")
        << false << pattern(64, 0x40) << QByteArray(1, '\0') + pattern(64, 0x40);
    QTest::newRow("no report IDs, short")
        << false << pattern(8, 0x40) << QByteArray(1, '\0') + pattern(8, 0x40);
    // Too long for the buffer: cut, never written past its end.
    QTest::newRow("no report IDs, too long")
        << false << pattern(80, 0x40) << QByteArray(1, '\0') + pattern(64, 0x40);
    // With report IDs, hidraw's data already starts with the ID.
    QTest::newRow("report IDs") << true << QByteArray(1, '\x01') + pattern(64, 0x40)
                                << QByteArray(1, '\x01') + pattern(64, 0x40);
    QTest::newRow("report IDs, short") << true << QByteArray(1, '\x01') + pattern(32, 0x40)
                                       << QByteArray(1, '\x01') + pattern(32, 0x40);
    QTest::newRow("report IDs, too long") << true << pattern(80, 0x01) << pattern(65, 0x01);
}

void TestHidrawBackend::readsGetTheReportIdByte()
{
    QFETCH(bool, usesReportIds);
    QFETCH(QByteArray, sent);
    QFETCH(QByteArray, expected);
    FakeNode node(usesReportIds);
    QVERIFY(node.ok());

    // 65 bytes, as the program sizes its buffer from the input report length.
    std::vector<std::uint8_t> buffer(65, 0xEE);
    QVERIFY(node.send(sent));
    const ReadResult r = node.connection->read(buffer);
    QVERIFY(!r.gone() && r.size > 0);
    QCOMPARE(stored(buffer, r.size), expected);
    for (std::size_t i = r.size; i < buffer.size(); ++i)
        QCOMPARE(buffer[i], std::uint8_t{0xEE});
}

void TestHidrawBackend::readOutcomes()
{
    for (const bool ids : {false, true}) {
        std::vector<std::uint8_t> buffer(65, 0xEE);
        FakeNode node(ids);
        QVERIFY(node.ok());

        ReadResult r = node.connection->read(buffer);
        QVERIFY(!r.gone());
        QCOMPARE(r.size, std::size_t{0});
        // Nothing was read, so nothing was written.
        QCOMPARE(buffer[0], std::uint8_t{0xEE});

        // Once the device has gone the reader must see it gone and stop rather than try again.
        node.unplug();
        r = node.connection->read(buffer);
        QVERIFY(r.gone());
        QCOMPARE(r.error->action, SystemError::Action::Read);
        QCOMPARE(r.size, std::size_t{0});
        QCOMPARE(buffer[0], std::uint8_t{0xEE});
    }

    // Like an unplugged hidraw node, a pipe whose other end has closed flags the hang-up
    // without offering anything to read.
    int fds[2];
    QVERIFY(::pipe2(fds, O_CLOEXEC) == 0);
    ::close(fds[1]);
    std::unique_ptr<HidConnection> pipeConnection = connectionOn(fds[0], false);
    QVERIFY(pipeConnection);
    std::vector<std::uint8_t> pipeBuffer(65, 0xEE);
    QCOMPARE(pipeConnection->read(pipeBuffer).error, readFailure(ENODEV));

    // A node that looks readable but fails the read: gone as well, with the system's reason.
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const int directory =
        ::open(QFile::encodeName(dir.path()).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    QVERIFY(directory >= 0);
    std::unique_ptr<HidConnection> connection = connectionOn(directory, false);
    QVERIFY(connection);
    std::vector<std::uint8_t> buffer(65, 0xEE);
    QCOMPARE(connection->read(buffer).error, readFailure(EISDIR));
}

void TestHidrawBackend::signalDuringReadIsNoHangUp()
{
    // A signal that lands in a read is no reason to give the device up: the program would
    // stop taking reports from a device that is still there.
    struct sigaction action {};
    action.sa_handler = [](int) {};
    sigemptyset(&action.sa_mask);
    struct sigaction previous {};
    QVERIFY(::sigaction(SIGUSR1, &action, &previous) == 0);

    FakeNode node(false);
    QVERIFY(node.ok());
    std::atomic<bool> done = false;
    std::promise<pthread_t> started;
    // Read after read while the signals come, as a session's thread does when woken; the
    // first read that does not find the device idle ends it.
    std::future<ReadResult> result = std::async(std::launch::async, [&] {
        started.set_value(::pthread_self());
        std::vector<std::uint8_t> buffer(65);
        ReadResult r;
        while (!done && !r.gone() && r.size == 0)
            r = node.connection->read(buffer);
        return r;
    });
    const pthread_t reader = started.get_future().get();
    for (int i = 0; i < 40; ++i) {
        ::pthread_kill(reader, SIGUSR1);
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    done = true;
    const ReadResult r = result.get();
    ::sigaction(SIGUSR1, &previous, nullptr);
    QVERIFY(!r.gone());
    QCOMPARE(r.size, std::size_t{0});

    // And the device is still read from.
    std::vector<std::uint8_t> buffer(65);
    QVERIFY(node.send(pattern(64, 0x40)));
    const ReadResult after = node.connection->read(buffer);
    QVERIFY(!after.gone() && after.size > 0);
}

void TestHidrawBackend::readyHandleTellsWhenToRead()
{
    // The program's event loop watches this descriptor and reads once it polls readable: it
    // must for a waiting report and for a device that has gone, and must not otherwise, or a
    // session would spin (or sleep through its reply).
    const auto readable = [](const HidConnection& connection) {
        pollfd ready{int(connection.readyHandle().native), POLLIN, 0};
        return ::poll(&ready, 1, 0) == 1 && ready.revents != 0;
    };
    FakeNode node(false);
    QVERIFY(node.ok());
    QVERIFY(node.connection->readyHandle().native >= 0);
    QVERIFY(!readable(*node.connection));

    QVERIFY(node.send(pattern(64, 0x40)));
    QVERIFY(readable(*node.connection));
    std::vector<std::uint8_t> buffer(65, 0xEE);
    const ReadResult r = node.connection->read(buffer);
    QVERIFY(!r.gone() && r.size > 0);
    QCOMPARE(stored(buffer, r.size), QByteArray(1, '\0') + pattern(64, 0x40));
    QVERIFY(!readable(*node.connection));

    node.unplug();
    QVERIFY(readable(*node.connection));
    QVERIFY(node.connection->read(buffer).gone());
}

void TestHidrawBackend::nodeIsHeldByOneProgramAtATime()
{
    LockableNode node;
    QVERIFY(node.created);
    OpenResult first = node.connect();
    QVERIFY(isConnection(first));

    // The node itself still opens (shared, as other tools expect), but a second connection is
    // refused as in use, with the system's own code, and its descriptor is not leaked.
    const int fd = node.open();
    QVERIFY(fd >= 0);
    const OpenResult second = hidraw::connectionOnNode(fd, {65, 65, false});
    QVERIFY(std::holds_alternative<SystemError>(second));
    QCOMPARE(std::get<SystemError>(second), (SystemError{EWOULDBLOCK, SystemError::Action::Claim}));
    QVERIFY(std::get<SystemError>(second).inUse());
    QCOMPARE(::fcntl(fd, F_GETFD), -1);

    // Released with the connection.
    first = SystemError{};
    QVERIFY(isConnection(node.connect()));
}

void TestHidrawBackend::lockGoesWithAHolderThatDies()
{
    LockableNode node;
    QVERIFY(node.created);
    int ready[2];
    QVERIFY(::pipe2(ready, O_CLOEXEC) == 0);
    const pid_t holder = ::fork();
    QVERIFY(holder >= 0);
    if (holder == 0) {
        // Another program holding the bootloader, until it is killed.
        const OpenResult held = node.connect();
        const char state = isConnection(held) ? 'h' : 'x';
        [[maybe_unused]] const ssize_t told = ::write(ready[1], &state, 1);
        for (;;)
            ::pause();
    }
    ::close(ready[1]);
    // Killed on every way out of the test, a failed check included: a holder left behind
    // would keep the test's output open.
    struct Reaper
    {
        pid_t pid;
        ~Reaper()
        {
            if (pid > 0)
                killNow();
        }
        // How it ended, as waitpid tells it; -1 if it could not be reaped.
        int killNow()
        {
            int status = 0;
            ::kill(pid, SIGKILL);
            const pid_t reaped = ::waitpid(std::exchange(pid, 0), &status, 0);
            return reaped < 0 ? -1 : status;
        }
    } reaper{holder};
    char state = 0;
    QCOMPARE(::read(ready[0], &state, 1), ssize_t(1));
    ::close(ready[0]);
    QCOMPARE(state, 'h');

    const OpenResult whileHeld = node.connect();
    QVERIFY(std::holds_alternative<SystemError>(whileHeld));
    QVERIFY(std::get<SystemError>(whileHeld).inUse());

    // A crash leaves no lock behind.
    const int status = reaper.killNow();
    QVERIFY(status != -1 && WIFSIGNALED(status));
    QVERIFY(isConnection(node.connect()));
}

void TestHidrawBackend::replugOfTheSameNodeIsANewAppearance_data()
{
    // The device folder behind /dev/hidraw0 before and after; then whether the node is still
    // the appearance it was.
    QTest::addColumn<QString>("before");
    QTest::addColumn<QString>("after");
    QTest::addColumn<bool>("sameAppearance");
    const QString port = QStringLiteral("platform/dummy_hcd.0/usb1/1-1/1-1:1.0/");
    QTest::newRow("left plugged in (a change event, udevadm trigger)")
        << port + "0003:1209:0001.0012" << port + "0003:1209:0001.0012" << true;
    QTest::newRow("replugged into the same socket, same hidraw number")
        << port + "0003:1209:0001.0012" << port + "0003:1209:0001.0013" << false;
    QTest::newRow("another unit, another socket, same hidraw number")
        << port + "0003:1209:0001.0012"
        << "platform/dummy_hcd.2/usb3/3-1/3-1:1.0/0003:1209:0001.0014" << false;
    QTest::newRow("the number in hexadecimal, past four digits")
        << port + "0003:1209:0001.FFFF" << port + "0003:1209:0001.10000" << false;
}

void TestHidrawBackend::replugOfTheSameNodeIsANewAppearance()
{
    QFETCH(QString, before);
    QFETCH(QString, after);
    QFETCH(bool, sameAppearance);
    QTemporaryDir sysfs;
    QVERIFY(sysfs.isValid());
    const QString root = sysfs.path();
    const QString node = QStringLiteral("/dev/hidraw0");
    const QString link = root + QStringLiteral("/class/hidraw/hidraw0/device");
    QVERIFY(QDir().mkpath(root + QStringLiteral("/class/hidraw/hidraw0")));
    auto plug = [&](const QString& deviceDir) {
        const QString target = root + QStringLiteral("/devices/") + deviceDir;
        QVERIFY(QDir().mkpath(target));
        QFile::remove(link);
        QVERIFY(QFile::link(target, link));
    };

    plug(before);
    const std::uint64_t first = hidraw::nodeAppearance(node, root);
    QCOMPARE(first, QFileInfo(before).suffix().toULongLong(nullptr, 16));
    QVERIFY(first != 0);
    plug(after);
    QCOMPARE(hidraw::nodeAppearance(node, root) == first, sameAppearance);

    // Where sysfs does not say, there is no number to tell plugs apart by.
    QCOMPARE(hidraw::nodeAppearance(QStringLiteral("/dev/hidraw1"), root), std::uint64_t(0));
    QCOMPARE(hidraw::nodeAppearance(QStringLiteral("/dev/ttyUSB0"), root), std::uint64_t(0));
    plug(QStringLiteral("virtual/misc/not-a-hid-device"));
    QCOMPARE(hidraw::nodeAppearance(node, root), std::uint64_t(0));
}

QTEST_MAIN(TestHidrawBackend)
#include "test_hidraw_backend.moc"
