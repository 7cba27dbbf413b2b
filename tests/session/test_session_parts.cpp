// SPDX-FileCopyrightText: 2026 ZELMORA BootLoader developers
// SPDX-License-Identifier: Apache-2.0

// The pieces under the sessions: the tally of differences, the device selector, loading an
// image file without dialogs, and what the controller and its devices offer a front end that
// drives several devices (listing, reserving one, removal notices, ports, threads).

#include "DeviceSelector.h"
#include "DifferenceTally.h"
#include "FileFixtures.h"
#include "ImageLoad.h"
#include "SessionRig.h"

#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>

#include <cerrno>

using namespace std::chrono_literals;

// Lets QVariant carry an ImageLoadError, which addColumn and QFETCH need to pass the expected
// error from a _data slot to its test.
Q_DECLARE_METATYPE(ImageLoadError)

namespace {

// Writes `bytes` to `path`, replacing what was there.
bool writeImage(const QString& path, const std::vector<std::uint8_t>& bytes)
{
    // Opening with WriteOnly truncates the existing file instead of putting a new one in its
    // place, so a loader that already has the path open sees the new content. A short write counts
    // as failure, and the QFile destructor closes the file on return, so callers can read it back
    // at once.
    QFile file(path);
    return file.open(QIODevice::WriteOnly) &&
           file.write(reinterpret_cast<const char*>(bytes.data()), qint64(bytes.size())) ==
               qint64(bytes.size());
}

// What a load tells its observer, and a hook into it after a chosen byte.
class LoadRecorder final : public ImageLoadObserver
{
public:
    void loadStarted(std::uint64_t size) override
    {
        // Kept as a list rather than one value, so that a second announcement, or none, shows up
        // when a test compares it with a one-element list.
        started.append(size);
        // The number of bytes already reported when the announcement came: 0 shows that it
        // preceded the first byte, while the initial -1 remains if there was no announcement.
        startedAfterBytes = bytes.size();
    }
    bool byteLoaded(std::uint64_t bytesDone) override
    {
        bytes.append(bytesDone);
        // The action runs inside the callback, so the loader cannot go on reading until it has
        // finished. Counting starts at 1, so the default atByte of 0 matches no byte.
        if (bytesDone == atByte && action)
            action();
        // Returning false asks the loader to stop. The byte is recorded before this check, so with
        // stopAt at 600 the list ends with 600 and not 599. A stopAt of 0 is not reached, because
        // counts start at 1.
        return bytesDone != stopAt;
    }

    QList<std::uint64_t> started;
    qsizetype startedAfterBytes = -1;
    QList<std::uint64_t> bytes;
    std::uint64_t stopAt = 0; // 0: never
    std::uint64_t atByte = 0;
    std::function<void()> action;
};

} // namespace

// Qt Test runs the private slots as tests and pairs a slot with the one of the same name plus
// _data, which supplies its rows. Renaming one of a pair without the other breaks that link.
class SessionPartsTest : public QObject
{
    Q_OBJECT
private slots:
    void tallyKeepsFirstAndRanges_data();
    void tallyKeepsFirstAndRanges();
    void selectorMatches_data();
    void selectorMatches();
    void loadImageFile_data();
    void loadImageFile();
    void loadImageFileRefusesWhatItCannotRead();
    void loadImageFileTellsEveryByte();
    void loadImageFileStopsWhenTheObserverSays();
    void loadImageFileOfAFileThatChanges_data();
    void loadImageFileOfAFileThatChanges();
    void controllerListsAndReserves();
    void removalOfAReservedDevice();
    void portsStayAcrossReplug();
    void writeAfterCloseFails();
    void handlerRunsOnTheReceiversThread();
    void reportsComeOneAtATimeToAHandlerThatWaits();
};

// The cap limits how many runs are kept, not how many addresses are counted. Expected runs are
// flattened into one list of ints, since that type already works as a test column.
void SessionPartsTest::tallyKeepsFirstAndRanges_data()
{
    QTest::addColumn<QList<int>>("addresses");
    QTest::addColumn<int>("cap");
    QTest::addColumn<QList<int>>("ranges"); // address, length, ...
    QTest::addColumn<bool>("truncated");
    QTest::newRow("none") << QList<int>{} << 4 << QList<int>{} << false;
    QTest::newRow("one") << QList<int>{7} << 4 << QList<int>{7, 1} << false;
    // Neighbouring addresses merge: 0, 1, 2 become address 0 with length 3, 5 stands alone, and 9,
    // 10 become address 9 with length 2. Three runs fit under the cap of 4.
    QTest::newRow("runs") << QList<int>{0, 1, 2, 5, 9, 10} << 4 << QList<int>{0, 3, 5, 1, 9, 2}
                          << false;
    // Three separate runs with a cap of 3 fill it exactly, and that is not yet truncation; the
    // flag needs a run that could not be kept.
    QTest::newRow("at the cap") << QList<int>{1, 3, 5} << 3 << QList<int>{1, 1, 3, 1, 5, 1}
                                << false;
    // The last kept run still grows; runs past the cap are only counted.
    QTest::newRow("past the cap") << QList<int>{1, 3, 4, 8, 9, 20} << 2 << QList<int>{1, 1, 3, 2}
                                  << true;
}

void SessionPartsTest::tallyKeepsFirstAndRanges()
{
    QFETCH(QList<int>, addresses);
    QFETCH(int, cap);
    QFETCH(QList<int>, ranges);
    QFETCH(bool, truncated);

    DifferenceTally tally{std::size_t(cap)};
    for (int a : addresses)
        tally.note(std::uint32_t(a));
    OperationResult result;
    tally.fill(result);

    // The count covers addresses whose runs were dropped too. For 1, 3, 4, 8, 9, 20 with a cap of
    // 2, the kept runs are 1 (length 1) and 3 (length 2), yet the count is 6.
    QCOMPARE(result.differingBytes, std::uint64_t(addresses.size()));
    QCOMPARE(result.firstDifference.has_value(), !addresses.isEmpty());
    if (!addresses.isEmpty())
        QCOMPARE(*result.firstDifference, std::uint32_t(addresses.first()));
    std::vector<DiffRange> expected;
    // Takes the flat list two at a time, so 0, 3, 5, 1, 9, 2 gives three ranges. Testing i + 1
    // keeps the second read of a pair inside the list.
    for (int i = 0; i + 1 < ranges.size(); i += 2)
        expected.push_back({std::uint32_t(ranges[i]), std::uint32_t(ranges[i + 1])});
    QCOMPARE(result.ranges, expected);
    QCOMPARE(result.rangesTruncated, truncated);
}

void SessionPartsTest::selectorMatches_data()
{
    QTest::addColumn<QStringList>("serials");
    QTest::addColumn<QStringList>("ports");
    QTest::addColumn<QString>("product");
    QTest::addColumn<QString>("serial");
    QTest::addColumn<QString>("port");
    QTest::addColumn<bool>("matches");
    const QStringList none;
    // With both lists empty the selector names no particular device, so the choice rests on
    // product and manufacturer alone.
    QTest::newRow("any bootloader") << none << none << "BOOTLOADER" << "KX312" << "1-1" << true;
    QTest::newRow("not a bootloader") << none << none << "Keyboard" << "KX312" << "1-1" << false;
    QTest::newRow("serial named") << QStringList{"KX312"} << none << "BOOTLOADER" << "KX312"
                                  << "1-1" << true;
    QTest::newRow("other serial") << QStringList{"KX399"} << none << "BOOTLOADER" << "KX312"
                                  << "1-1" << false;
    QTest::newRow("port named") << none << QStringList{"1-1.2"} << "BOOTLOADER" << "KX312"
                                << "1-1.2" << true;
    QTest::newRow("other port") << none << QStringList{"1-1.3"} << "BOOTLOADER" << "KX312"
                                << "1-1.2" << false;
    // The two lists are alternatives: the serial KX399 does not fit this device, but its port
    // 1-1.2 does, and one hit is enough.
    QTest::newRow("serial or port") << QStringList{"KX399"} << QStringList{"1-1.2"}
                                    << "BOOTLOADER" << "KX312" << "1-1.2" << true;
    QTest::newRow("no port given by the system")
        << none << QStringList{""} << "BOOTLOADER" << "KX312" << "" << false;
    QTest::newRow("a named serial still needs a bootloader")
        << QStringList{"KX312"} << none << "Keyboard" << "KX312" << "1-1" << false;
}

void SessionPartsTest::selectorMatches()
{
    QFETCH(QStringList, serials);
    QFETCH(QStringList, ports);
    QFETCH(QString, product);
    QFETCH(QString, serial);
    QFETCH(QString, port);
    QFETCH(bool, matches);

    DeviceSelector selector;
    selector.serials = serials;
    selector.ports = ports;
    const HidDeviceInfo info{QStringLiteral("/dev/hidraw3"), product, QStringLiteral("ZELMORA"),
                             serial, port};
    QCOMPARE(selector.matches(info), matches);
    // The copy differs in the manufacturer alone. In the rows that match, its rejection can
    // therefore come from nothing but that field.
    HidDeviceInfo otherMaker = info;
    otherMaker.manufacturer = QStringLiteral("ACME");
    QVERIFY(!selector.matches(otherMaker));
}

void SessionPartsTest::loadImageFile_data()
{
    QTest::addColumn<int>("size");
    QTest::addColumn<int>("limit");
    QTest::addColumn<ImageLoadError>("error");
    // The limit is inclusive: 70000 bytes pass a limit of 70000, while the last row shows 11 bytes
    // failing a limit of 10.
    QTest::newRow("whole") << 70000 << 70000 << ImageLoadError::None;
    QTest::newRow("one byte") << 1 << 10 << ImageLoadError::None;
    QTest::newRow("empty") << 0 << 10 << ImageLoadError::Empty;
    QTest::newRow("one byte over") << 11 << 10 << ImageLoadError::TooLarge;
}

void SessionPartsTest::loadImageFile()
{
    QFETCH(int, size);
    QFETCH(int, limit);
    QFETCH(ImageLoadError, error);

    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("image.upg"));
    const std::vector<std::uint8_t> bytes = patternImage(std::size_t(size));
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(reinterpret_cast<const char*>(bytes.data()), qint64(bytes.size()));
    // Closing flushes QFile's buffer. Without it the loader could find a file shorter than the
    // image written here.
    file.close();

    // The leading :: reaches the free function; inside this class the plain name would find the
    // test slot instead.
    const ImageLoadResult result = ::loadImageFile(path, std::uint64_t(limit));

    QCOMPARE(result.error, error);
    QCOMPARE(result.ok(), error == ImageLoadError::None);
    if (result.ok())
        QVERIFY(result.bytes == bytes);
    else
        QVERIFY(result.bytes.empty());
}

void SessionPartsTest::loadImageFileRefusesWhatItCannotRead()
{
    QTemporaryDir dir;
    QCOMPARE(::loadImageFile(dir.filePath(QStringLiteral("missing.upg")), 100).error,
             ImageLoadError::NotFound);
    QCOMPARE(::loadImageFile(dir.filePath(QStringLiteral("missing/x.upg")), 100).error,
             ImageLoadError::NotFound);
    QCOMPARE(::loadImageFile(dir.path(), 100).error, ImageLoadError::NotRegular);
    // What reading it would have failed with, for front ends that show the system's code.
    QCOMPARE(::loadImageFile(dir.path(), 100).systemError, EISDIR);
    // A FIFO with no writer: refused at once, not waited on.
    const QString fifo = notARegularFile(dir.path());
    QVERIFY(!fifo.isEmpty());
    QCOMPARE(::loadImageFile(fifo, 100).error, ImageLoadError::NotRegular);
    QCOMPARE(::loadImageFile(aDevice(), 100).error, ImageLoadError::NotRegular);
    QCOMPARE(::loadImageFile(aDevice(), 100).systemError, EINVAL);
    QCOMPARE(::loadImageFile(fifo, 100).systemError, EINVAL);
    // None of them is opened, so an observer hears nothing of them.
    LoadRecorder recorder;
    // The overload with an observer returns an optional that is empty when the observer stops the
    // load. A refusal is still a result carrying an error, hence has_value() is expected here.
    for (const QString& path : {dir.path(), fifo, dir.filePath(QStringLiteral("missing.upg"))})
        QCOMPARE(::loadImageFile(path, 100, recorder).has_value(), true);
    QVERIFY(recorder.started.isEmpty() && recorder.bytes.isEmpty());

    const QString locked = dir.filePath(QStringLiteral("locked.upg"));
    QFile file(locked);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write("abc");
    file.close();
    QString whyNot;
    // QSKIP leaves the function, so this part comes last: where the file cannot be locked, the
    // checks above have already run and the reason is reported.
    if (!lockAgainstReading(locked, &whyNot))
        QSKIP(qPrintable(whyNot));
    const ImageLoadResult result = ::loadImageFile(locked, 100);
    QCOMPARE(result.error, ImageLoadError::AccessDenied);
    QCOMPARE(result.systemError, EACCES);
}

void SessionPartsTest::loadImageFileTellsEveryByte()
{
    // Larger than one block of reading, so the count goes on across blocks.
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("image.upg"));
    const std::vector<std::uint8_t> image = patternImage(70000);
    QVERIFY(writeImage(path, image));
    LoadRecorder recorder;

    const std::optional<ImageLoadResult> result = ::loadImageFile(path, 70000, recorder);

    QVERIFY(result && result->ok());
    QVERIFY(result->bytes == image);
    QCOMPARE(recorder.started, QList<std::uint64_t>{70000});
    QCOMPARE(recorder.startedAfterBytes, 0);
    QCOMPARE(recorder.bytes.size(), 70000);
    // The count is a running total from 1 to 70000. It must neither restart nor skip at 65536,
    // where the second block begins.
    for (qsizetype i = 0; i < recorder.bytes.size(); ++i)
        QCOMPARE(recorder.bytes[i], std::uint64_t(i + 1));

    // Refused by its size: opened, but the observer hears nothing.
    LoadRecorder refused;
    const std::optional<ImageLoadResult> tooLarge = ::loadImageFile(path, 69999, refused);
    QVERIFY(tooLarge);
    QCOMPARE(tooLarge->error, ImageLoadError::TooLarge);
    QVERIFY(refused.started.isEmpty() && refused.bytes.isEmpty());
}

void SessionPartsTest::loadImageFileStopsWhenTheObserverSays()
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("image.upg"));
    QVERIFY(writeImage(path, patternImage(1000)));
    LoadRecorder recorder;
    recorder.stopAt = 600;

    // Stopping is no load error: the optional comes back empty, with no result to inspect.
    QVERIFY(!::loadImageFile(path, 1000, recorder));

    // The call that returned false for byte 600 must be the last one, although the block already
    // read holds all 1000 bytes.
    QCOMPARE(recorder.bytes.size(), 600);
    QCOMPARE(recorder.bytes.back(), std::uint64_t(600));
}

void SessionPartsTest::loadImageFileOfAFileThatChanges_data()
{
    QTest::addColumn<int>("sizeAfter"); // what the file holds once the first block is read
    QTest::addColumn<int>("limit");
    QTest::addColumn<ImageLoadError>("error");

    // Read in blocks of 64 KiB: the change lands between the first block and the next read.
    QTest::newRow("gets shorter") << 66000 << 100000 << ImageLoadError::EndedEarly;
    // The first block is complete, but the next read finds the end at 65536 although 80000 bytes
    // were announced. A clean block boundary must not pass for the end of a whole file.
    QTest::newRow("cut at the block's end") << 65536 << 100000 << ImageLoadError::EndedEarly;
    QTest::newRow("grows within the limit") << 90000 << 100000 << ImageLoadError::None;
    // The size of 80000 seen at the start is within the limit, so checking it once is not enough:
    // the loader has to notice byte 100001 while reading.
    QTest::newRow("grows past the limit") << 100001 << 100000 << ImageLoadError::TooLarge;
}

void SessionPartsTest::loadImageFileOfAFileThatChanges()
{
    QFETCH(int, sizeAfter);
    QFETCH(int, limit);
    QFETCH(ImageLoadError, error);
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("image.upg"));
    const std::vector<std::uint8_t> changed = patternImage(std::size_t(sizeAfter), 7);
    // The first 65536 bytes are the same before and after the rewrite. The block read early
    // therefore agrees with the later content, and a successful load can be compared with the
    // whole of `changed`. Each row's sizeAfter is at least 65536, which keeps begin() + 65536 in
    // range.
    QVERIFY(writeImage(path, std::vector<std::uint8_t>(changed.begin(), changed.begin() + 65536)));
    // Sets the size the loader finds at the start. The bytes beyond 65536 are mere filler, which
    // the rewrite replaces or cuts off.
    QVERIFY(QFile::resize(path, 80000));
    LoadRecorder recorder;
    recorder.atByte = 1;
    // Another program rewrites the file in place while it is being read.
    recorder.action = [&] { QVERIFY(writeImage(path, changed)); };

    const std::optional<ImageLoadResult> result =
        ::loadImageFile(path, std::uint64_t(limit), recorder);

    QVERIFY(result);
    QCOMPARE(result->error, error);
    // The size is announced once, as it was at the start. Growing to 90000 bytes brings no second
    // announcement.
    QCOMPARE(recorder.started, QList<std::uint64_t>{80000});
    if (error == ImageLoadError::None)
        QVERIFY(result->bytes == changed);
    else
        QVERIFY(result->bytes.empty());
}

void SessionPartsTest::controllerListsAndReserves()
{
    SessionRig rig;
    VirtualDeviceConfig keyboard;
    keyboard.product = QStringLiteral("USB Keyboard");
    keyboard.answersProtocol = false;
    rig.plug(keyboard);
    auto first = rig.plug();
    auto second = rig.plug();

    const auto listed = rig.controller.devices();
    // The controller lists the keyboard as well; picking out bootloaders is the selector's work,
    // which is why the count below is 2 and not 3.
    QCOMPARE(listed.size(), std::size_t(3));
    DeviceSelector selector;
    const auto bootloaders = std::count_if(listed.begin(), listed.end(), [&](const HidDevice* d) {
        return selector.matches(d->info());
    });
    QCOMPARE(bootloaders, 2);

    HidDevice* hid = rig.reserve(*second);
    QVERIFY(hid);
    QVERIFY(hid->isReserved());
    // Taken once only, and reserveNext passes it by.
    QVERIFY(!rig.controller.reserve(hid));
    QVERIFY(rig.controller.reserveNext() != hid);
    // Only listed devices can be reserved.
    HidDevice stranger(rig.backend, HidDeviceInfo{});
    QVERIFY(!rig.controller.reserve(&stranger));
    rig.controller.release(hid);
    QVERIFY(!hid->isReserved());
    // Releasing makes the same listed device available again, so the refusal above came from the
    // reservation and not from the device.
    QVERIFY(rig.controller.reserve(hid));
}

void SessionPartsTest::removalOfAReservedDevice()
{
    SessionRig rig;
    auto watched = rig.plug();
    auto other = rig.plug();
    HidDevice* hid = rig.reserve(*watched);
    QVERIFY(hid);
    // open() hands back an error when it fails, so the negation means that it succeeded.
    QVERIFY(!hid->open());
    // Both spies exist before anything is unplugged, so no signal can slip by unrecorded.
    QSignalSpy removed(&rig.controller, &HidCtl::deviceRemoved);
    QSignalSpy changed(&rig.controller, &HidCtl::deviceChange);

    // Another device going is no removal of this one; an unreserved one raises no notice.
    rig.backend.unplug(other);
    // Waiting for the change notice shows that the controller has handled the unplugging. Checking
    // the removal count sooner would pass without proving anything.
    QVERIFY(changed.wait(2000));
    QCOMPARE(removed.count(), 0);

    rig.backend.unplug(watched);
    QVERIFY(removed.wait(2000));
    QCOMPARE(removed.count(), 1);
    QCOMPARE(removed.first().first().value<HidDevice*>(), hid);
    QVERIFY(!hid->isOpen());
    QVERIFY(rig.controller.devices().empty());
    // Kept for its user across later notices, until released.
    rig.plug();
    QCOMPARE(hid->info().path, watched->path());
    // The count includes the unplugged but still reserved device beside the one just plugged in,
    // whereas devices() leaves the unplugged one out. Releasing it brings the count down from 2 to
    // 1, and hid is not used after that.
    QCOMPARE(rig.controller.deviceCount(), std::size_t(2));
    rig.controller.release(hid);
    QCOMPARE(rig.controller.deviceCount(), std::size_t(1));
}

void SessionPartsTest::portsStayAcrossReplug()
{
    SessionRig rig;
    auto a = rig.plug();
    auto b = rig.plug();
    VirtualDeviceConfig named;
    named.port = QStringLiteral("3-2.4");
    auto c = rig.plug(named);
    // Gives an empty string for a device that is not listed, so the same lambda serves below to
    // wait until the replugged device is back.
    auto portOf = [&](const VirtualDevice& d) {
        for (const HidDevice* listed : rig.controller.devices()) {
            if (listed->info().path == d.path())
                return listed->info().port;
        }
        return QString();
    };
    const QString portA = portOf(*a);
    QVERIFY(!portA.isEmpty());
    QVERIFY(portA != portOf(*b));
    QCOMPARE(portOf(*c), QStringLiteral("3-2.4"));

    // Copied before the replug, which gives the device a new path. Checking that the path changed
    // shows that the stable port is not tied to it.
    const QString oldPath = a->path();
    rig.backend.unplug(a);
    rig.backend.replug(*a);
    QVERIFY(QTest::qWaitFor([&] { return !portOf(*a).isEmpty(); }, 2000));
    QVERIFY(a->path() != oldPath);
    QCOMPARE(portOf(*a), portA);
}

void SessionPartsTest::writeAfterCloseFails()
{
    SessionRig rig;
    auto device = rig.plug();
    HidDevice* hid = rig.reserve(*device);
    QVERIFY(hid);
    QVERIFY(!hid->open());
    const protocol::Report report = protocol::buildCommand(protocol::CommandCode::CMD_Info);
    QCOMPARE(hid->write(report), std::nullopt);
    hid->close();
    QCOMPARE(hid->write(report), (SystemError{ENODEV, SystemError::Action::Write}));
    // The count stays at 1: the write after close() was refused before it reached the device, not
    // merely reported as failed.
    QCOMPARE(device->receivedCount(), std::size_t(1));
}

void SessionPartsTest::handlerRunsOnTheReceiversThread()
{
    SessionRig rig;
    auto device = rig.plug();
    HidDevice* hid = rig.reserve(*device);
    QVERIFY(hid);
    QVERIFY(!hid->open());
    QThread thread;
    QObject receiver;
    receiver.moveToThread(&thread);
    thread.start();
    // Atomic because the handler writes these on the receiver's thread while the test polls them
    // from its own.
    std::atomic<QThread*> ranOn{nullptr};
    std::atomic<int> reports{0};
    hid->setDataHandler(
        [&](HidDevice&, std::uint8_t, std::span<const std::uint8_t>) {
            ranOn = QThread::currentThread();
            ++reports;
        },
        &receiver);

    QCOMPARE(hid->write(protocol::buildCommand(protocol::CommandCode::CMD_Info)), std::nullopt);
    QVERIFY(QTest::qWaitFor([&] { return reports.load() == 1; }, 2000));
    QCOMPARE(ranOn.load(), &thread);

    // Once closed, nothing more reaches the handler.
    hid->close();
    device->sendInput(std::vector<std::uint8_t>(64, 0x80));
    // Leaves 50 ms for a stray report to arrive; without the pause the check would run before the
    // handler had a chance to be called wrongly.
    QTest::qWait(50);
    QCOMPARE(reports.load(), 1);
    thread.quit();
    // The thread has to end before the locals go out of scope, since destroying a QThread that is
    // still running aborts the program.
    thread.wait();
}

void SessionPartsTest::reportsComeOneAtATimeToAHandlerThatWaits()
{
    // A handler that runs an event loop of its own (a listener that waits for something)
    // must not be handed the next report inside it: reports come one at a time, in order.
    SessionRig rig;
    auto device = rig.plug();
    HidDevice* hid = rig.reserve(*device);
    QVERIFY(hid);
    QVERIFY(!hid->open());
    std::vector<std::uint8_t> seen;
    int depth = 0;
    int deepest = 0;
    hid->setDataHandler([&](HidDevice&, std::uint8_t, std::span<const std::uint8_t> payload) {
        // Counts calls in progress. A report delivered inside the first call's wait would raise
        // the depth to 2, and `deepest` keeps that peak after the calls have returned.
        deepest = std::max(deepest, ++depth);
        seen.push_back(payload[0]);
        if (seen.size() == 1)
            QTest::qWait(100); // the second report is due meanwhile
        --depth;
    });
    device->sendInput(std::vector<std::uint8_t>(64, 0x81));
    // Due 10 ms on, well inside the first handler's 100 ms wait, so the second report arrives
    // while an event loop is running within the handler.
    device->sendInput(std::vector<std::uint8_t>(64, 0x82), std::chrono::milliseconds(10));
    QVERIFY(QTest::qWaitFor([&] { return seen.size() == 2; }, 2000));
    QCOMPARE(deepest, 1);
    QCOMPARE(seen, (std::vector<std::uint8_t>{0x81, 0x82}));
    // The handler refers to locals that are destroyed before the rig, so the device is closed
    // while they still exist.
    hid->close();
}

// Runs the tests under a QCoreApplication, which supplies the event loop the waits need without a
// display. The .moc include that follows is required because the Q_OBJECT class is defined in a
// .cpp file.
QTEST_GUILESS_MAIN(SessionPartsTest)
#include "test_session_parts.moc"
