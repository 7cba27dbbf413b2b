// SPDX-FileCopyrightText: 2026 ZELMORA BootLoader developers
// SPDX-License-Identifier: Apache-2.0

// The exchange and device attachment, through the real window and controller over the
// virtual bootloader.

#include "SystemError.h"
#include "TestRig.h"

#include <QElapsedTimer>
#include <QTimer>

#include <thread>

using namespace std::chrono_literals;
using protocol::CommandCode;

namespace {
// Holds the whole fragment with its blanks at both ends, since the tests append it to the version
// text without adding a separator.
const QString kVornex = QStringLiteral(" dla urządzenia \"Vornex 300\" ");

VirtualDeviceConfig device(const QString& product, const QString& manufacturer,
                           const QString& serial = QStringLiteral("KX312"))
{
    VirtualDeviceConfig config;
    config.product = product;
    config.manufacturer = manufacturer;
    config.serial = serial;
    return config;
}

// Stands for a device that is not a bootloader: it has other strings, does not answer the protocol
// and uses report lengths of 9 and 2 instead of 65.
VirtualDeviceConfig keyboard()
{
    VirtualDeviceConfig config = device(QStringLiteral("USB Keyboard"), QStringLiteral("ACME"));
    config.answersProtocol = false;
    config.lengths = {9, 2};
    return config;
}

// Takes ints so that rows can mix hex and decimal literals; each value is cut to its low 8 bits.
std::vector<std::uint8_t> payload(std::initializer_list<int> bytes)
{
    std::vector<std::uint8_t> p;
    for (int b : bytes)
        p.push_back(std::uint8_t(b));
    return p;
}

// Works on one local copy of the received reports, so both iterators belong to the same list, and
// compares only the command byte of each report.
int countCommand(const VirtualDevice& device, CommandCode code)
{
    const auto reports = device.received();
    return int(std::count_if(reports.begin(), reports.end(), [&](const protocol::Report& r) {
        return r[protocol::out::Command] == std::uint8_t(code);
    }));
}
} // namespace

// Each test builds its own rig or backend, so no device, log or flag carries over from one test to
// the next. Qt Test pairs a slot named with the suffix _data with the slot of the same name and
// runs the latter once per row. Most checks follow the same path: a device is plugged into the
// virtual backend, the link adopts it and sends the info command, the reply sets a flag and the
// values, and the buttons are enabled when that wait ends.
class LinkTest : public QObject
{
    Q_OBJECT
private slots:
    void deviceLineFromSerial_data()
    {
        QTest::addColumn<QString>("serial");
        QTest::addColumn<QString>("deviceLine");
        const QString base = QStringLiteral("Wykryto BootLoader wersja ");
        // The first three characters choose the device text and the fourth and fifth are the
        // version digits: "KX312" gives "1.2" with the text, "AB945" gives "4.5" without it. A
        // missing digit leaves its place empty, so "AB94" gives "4." and an empty serial gives
        // ".".
        QTest::newRow("KX312") << "KX312" << base + "1.2" + kVornex;
        QTest::newRow("AB945") << "AB945" << base + "4.5";
        QTest::newRow("KX3 only") << "KX3" << base + "." + kVornex;
        QTest::newRow("empty") << "" << base + ".";
        QTest::newRow("four characters") << "AB94" << base + "4.";
    }
    void deviceLineFromSerial()
    {
        QFETCH(QString, serial);
        QFETCH(QString, deviceLine);
        // Pins the expected fragment itself, so losing a blank at either end is noticed here.
        QCOMPARE(kVornex.size(), 29);
        TestRig rig;
        VirtualDeviceConfig config = TestRig::bootloader(2048, 200, 4000);
        config.serial = serial;
        auto bootloader = rig.attachBootloader(config);

        QCOMPARE(rig.form->link().deviceLine(), deviceLine);
        // Without a device the log is one empty line; adoption puts the device line in front of
        // it.
        QCOMPARE(rig.log(), (QStringList{deviceLine, QString()}));
    }

    // Checks adoption from both sides: what the virtual device received, and what the link took
    // over from the reply. The values 2048, 200 and 4000 all differ, so a swapped field would
    // show.
    void adoptionSendsInfoAndEnablesTheButtons()
    {
        TestRig rig;
        QVERIFY(rig.buttonsDisabled());
        auto bootloader = rig.attachBootloader(TestRig::bootloader(2048, 200, 4000));
        BootLoaderLink& link = rig.form->link();

        // Exactly one report: the info command, every other byte zero.
        const auto reports = bootloader->received();
        QCOMPARE(reports.size(), 1u);
        QCOMPARE(reports[0], protocol::buildCommand(CommandCode::CMD_Info));
        QCOMPARE(link.FlagInfo(), 1);
        QCOMPARE(link.ImageStart(), 2048u);
        QCOMPARE(link.ReadLength(), 200u);
        QCOMPARE(link.VerifyEnd(), 4000u);
        QCOMPARE(link.session()->reportLengths().input, 65);
        QCOMPARE(link.session()->reportLengths().output, 65);
        // The receive buffer has the size of an input report, 65 bytes here, and it is empty again
        // after a detach.
        QCOMPARE(link.RxBuffer().size(), 65u);
        QCOMPARE(bootloader->inputBufferCount(), 128);
        QVERIFY(rig.buttonsEnabled());
        QVERIFY(rig.form->progressBar()->isVisible());
        QCOMPARE(rig.form->progressBar()->value(), 0);
    }

    void adoptionNeedsTheExactStrings_data()
    {
        QTest::addColumn<QString>("product");
        QTest::addColumn<QString>("manufacturer");
        QTest::addColumn<bool>("adopted");
        QTest::newRow("bootloader") << "BOOTLOADER" << "ZELMORA" << true;
        // The extra character at the end would pass a prefix comparison; only a full match rejects
        // it.
        QTest::newRow("other manufacturer") << "BOOTLOADER" << "ZELMORA2" << false;
        QTest::newRow("manufacturer case") << "BOOTLOADER" << "Zelmora" << false;
        QTest::newRow("product in lower case") << "bootloader" << "ZELMORA" << false;
        QTest::newRow("trailing blank") << "BOOTLOADER " << "ZELMORA" << false;
        QTest::newRow("keyboard") << "USB Keyboard" << "ACME" << false;
    }
    void adoptionNeedsTheExactStrings()
    {
        QFETCH(QString, product);
        QFETCH(QString, manufacturer);
        QFETCH(bool, adopted);
        TestRig rig;
        auto candidate = rig.backend.plug(device(product, manufacturer));
        // A rejected device produces no event to wait for, so the test gives the link a fixed time
        // in which it could have reacted wrongly.
        rig.settle(100);

        QCOMPARE(rig.form->link().attached(), adopted);
        QCOMPARE(rig.buttonsEnabled(), adopted);
        if (!adopted) {
            // Not touched at all: never opened, nothing sent, the log as it was.
            QCOMPARE(candidate->openCount(), 0);
            QVERIFY(candidate->received().empty());
            QCOMPARE(rig.log(), QStringList{QString()});
            QVERIFY(!rig.form->progressBar()->isVisible());
        }
    }

    // The keyboard's arrival changes the device list, and the link drops the bootloader on that
    // change although it is still plugged in. State of the connection goes (buffer, log, progress
    // bar), while the values from the info reply stay readable.
    void anyOtherDeviceArrivingDetachesTheBootloader()
    {
        TestRig rig;
        auto bootloader = rig.attachBootloader(TestRig::bootloader(2048, 200, 4000));
        const QString deviceLine = rig.form->link().deviceLine();

        auto keys = rig.backend.plug(keyboard());
        QTRY_VERIFY(!rig.form->link().attached());
        QVERIFY(rig.buttonsDisabled());
        // The log has no lines at all here, unlike the single empty line of a window that has not
        // met a device yet.
        QVERIFY(rig.log().isEmpty());
        QVERIFY(!rig.form->progressBar()->isVisible());
        QVERIFY(rig.form->link().RxBuffer().empty());
        // What the bootloader said is remembered.
        QCOMPARE(rig.form->link().FlagInfo(), 1);
        QCOMPARE(rig.form->link().deviceLine(), deviceLine);
        QCOMPARE(rig.form->link().ImageStart(), 2048u);

        // Only the next change of the device list looks for a bootloader again.
        rig.settle(100);
        QVERIFY(!rig.form->link().attached());
        rig.backend.unplug(keys);
        // These are two waits because attached() turns true before the info exchange, and the
        // buttons are enabled only after it.
        QTRY_VERIFY(rig.form->link().attached());
        QTRY_VERIFY(rig.buttonsEnabled());
        // One info command per adoption: the second attach repeats the whole exchange and does not
        // rely on the remembered values.
        QCOMPARE(countCommand(*bootloader, CommandCode::CMD_Info), 2);
    }

    void bootloaderThatCannotBeOpenedIsExplainedOnce_data()
    {
        QTest::addColumn<int>("error");
        QTest::addColumn<QString>("line");
        const QString advice = QStringLiteral(
            " Zainstaluj regułę udev 70-zelmora-bootloader.rules dołączoną do programu; bez "
            "pakietu programu, jako root: cp 70-zelmora-bootloader.rules /etc/udev/rules.d/ && "
            "udevadm control --reload-rules && udevadm trigger");
        // Builds the expected text with the same helper for system errors as the other tests, so
        // the rows do not depend on how the system words each error.
        auto refused = [](int error) {
            return QStringLiteral("Brak dostępu do bootloadera: %1.")
                .arg(trimmedSystemErrorText(error));
        };
        // Only a refused permission is the udev rule's business.
        QTest::newRow("EACCES") << EACCES << refused(EACCES) + advice;
        QTest::newRow("EPERM") << EPERM << refused(EPERM) + advice;
        // The report descriptor could not be read: the rule would not help.
        QTest::newRow("EIO") << EIO << refused(EIO);
        QTest::newRow("ENODEV") << ENODEV << refused(ENODEV);
    }
    void bootloaderThatCannotBeOpenedIsExplainedOnce()
    {
        QFETCH(int, error);
        QFETCH(QString, line);
        TestRig rig;
        VirtualDeviceConfig config = TestRig::bootloader(2048, 200, 4000);
        // Set before the device is plugged in, so that the very first attempt to open it is
        // refused.
        config.openError = error;
        auto bootloader = rig.backend.plug(config);
        rig.settle(100);

        QVERIFY(!rig.form->link().attached());
        QVERIFY(rig.buttonsDisabled());
        QCOMPARE(rig.log(), (QStringList{QString(), line}));

        // Tried again on every change of the device list, and explained once.
        for (int i = 0; i < 3; ++i) {
            emit rig.backend.devicesChanged();
            rig.settle(20);
        }
        // A real change of the list, in addition to the bare signals above, must not repeat the
        // explanation either.
        auto keys = rig.backend.plug(keyboard());
        rig.settle(100);
        // Refused attempts do not count as opens, so the count stays 0 however often the link has
        // tried.
        QCOMPARE(bootloader->openCount(), 0);
        QVERIFY(bootloader->received().empty());
        QCOMPARE(rig.log(), (QStringList{QString(), line}));

        // Once access is granted, the next change of the device list adopts it.
        bootloader->setOpenError(0);
        rig.backend.unplug(keys);
        QTRY_VERIFY(rig.buttonsEnabled());
        // Adoption starts the log afresh: the explanation is gone and the device line stands
        // first.
        QCOMPARE(rig.log(), (QStringList{rig.form->link().deviceLine(), QString()}));
    }

    // Both devices come from the same configuration and fail with the same error, so their lines
    // are identical. Two equal lines therefore show that repeats are suppressed per device, not by
    // comparing texts.
    void eachDeviceAndCauseHasOneLine()
    {
        TestRig rig;
        VirtualDeviceConfig config = TestRig::bootloader(2048, 200, 4000);
        config.openError = EACCES;
        auto first = rig.backend.plug(config);
        auto second = rig.backend.plug(config);
        rig.settle(100);
        // value() returns an empty string when the index does not exist, so a missing line fails
        // the next check instead of reading past the end of the list.
        const QString noPermission = rig.log().value(1);
        QVERIFY(noPermission.startsWith(QStringLiteral("Brak dostępu do bootloadera: ")));
        QCOMPARE(rig.log(), (QStringList{QString(), noPermission, noPermission}));

        // A new cause for one of them: its own line, once.
        second->setOpenError(EIO);
        const QString ioError =
            QStringLiteral("Brak dostępu do bootloadera: %1.").arg(trimmedSystemErrorText(EIO));
        for (int i = 0; i < 3; ++i) {
            emit rig.backend.devicesChanged();
            rig.settle(20);
        }
        QCOMPARE(rig.log(), (QStringList{QString(), noPermission, noPermission, ioError}));
    }

    void refusedBootloaderIsTriedAgainOnTheNoticeForItsPermissions()
    {
        // udev announces a node again once it has set its permissions; the list of devices
        // does not change then, yet a bootloader refused before must be tried again.
        TestRig rig;
        VirtualDeviceConfig config = TestRig::bootloader(2048, 200, 4000);
        config.openError = EACCES;
        auto bootloader = rig.backend.plug(config);
        rig.settle(100);
        // Makes sure the refusal has already happened. If access were granted before the first
        // attempt, the test would pass without any second try.
        QVERIFY(!rig.form->link().attached());
        bootloader->setOpenError(0);
        emit rig.backend.devicesChanged();
        QTRY_VERIFY(rig.buttonsEnabled());
    }

    void unplugAndReplugInOneNotice()
    {
        // The notice that lets the bootloader go already lists it plugged in again (a replug
        // while its info exchange waited, or both delivered together): no later notice comes,
        // so it is adopted at once.
        TestRig rig;
        auto bootloader = rig.attachBootloader();
        // There is no wait between these two calls, unlike in unplugAndReplug, so the link does
        // not get to handle the removal on its own first.
        rig.backend.unplug(bootloader);
        rig.backend.replug(*bootloader);
        // The second info command is the proof of a new adoption. attached() may still be true
        // from the old connection at this point, so waiting for it first could succeed too early.
        QTRY_COMPARE(countCommand(*bootloader, CommandCode::CMD_Info), 2);
        QTRY_VERIFY(rig.form->link().attached() && rig.buttonsEnabled());
        QCOMPARE(rig.form->link().FlagInfo(), 1);
        QCOMPARE(rig.log(), (QStringList{rig.form->link().deviceLine(), QString()}));
    }

    void bootloaderHeldByAnotherProgramIsLeftAlone()
    {
        TestRig rig;
        auto bootloader = rig.attachBootloader(TestRig::bootloader(2048, 200, 4000));

        // A second program over the same device.
        ScriptedDialogs dialogs;
        // The second window has its own controller and dialogs and shares only the backend, which
        // is where the device is held.
        HidCtl secondController(rig.backend);
        TForm1 second(secondController, dialogs, {}, TestRig::kShortTimeout);
        second.show();
        const QString inUse = QStringLiteral("Bootloader jest używany przez inny program.");
        QTRY_COMPARE(second.statusLog().lines(), (QStringList{QString(), inUse}));
        QVERIFY(!second.link().attached());
        QVERIFY(!second.programButton()->isEnabled() && !second.eraseButton()->isEnabled());
        // It keeps looking, and says it once; the first program's device is not disturbed.
        QTest::qWait(int(2.5 * BootLoaderLink::kInUseRetry.count()));
        QCOMPARE(second.statusLog().lines(), (QStringList{QString(), inUse}));
        // The single report is the info command of the first window; the second one has sent
        // nothing to a device it could not claim.
        QCOMPARE(bootloader->received().size(), std::size_t(1));
        QVERIFY(rig.form->link().attached() && rig.buttonsEnabled());

        // The first program lets go: the second one takes the device without any notice.
        rig.form->close();
        // Nothing is plugged or unplugged here, so the second window can notice the free device
        // only on its own retry. The limit is therefore counted in retry periods.
        QTRY_VERIFY_WITH_TIMEOUT(second.link().attached() && second.programButton()->isEnabled(),
                                 3 * int(BootLoaderLink::kInUseRetry.count()));
        // The line about the other program is gone once the device has been adopted.
        QCOMPARE(second.statusLog().lines(), (QStringList{second.link().deviceLine(), QString()}));
        QCOMPARE(second.link().FlagInfo(), 1);
        QCOMPARE(countCommand(*bootloader, CommandCode::CMD_Info), 2);
        second.close();
    }

    // Tests the virtual backend itself, without a window, because the test with two programs
    // depends on its lock behaving this way.
    void virtualDeviceIsHeldByOneConnectionAtATime()
    {
        VirtualHidBackend backend;
        auto device = backend.plug();
        OpenResult first = backend.open(device->path());
        QVERIFY(std::holds_alternative<std::unique_ptr<HidConnection>>(first));
        OpenResult again = backend.open(device->path());
        QVERIFY(std::holds_alternative<SystemError>(again));
        // The action is compared along with the error number: the refusal must be reported for
        // claiming the device, not for some other step with the same number.
        QCOMPARE(std::get<SystemError>(again),
                 (SystemError{EWOULDBLOCK, SystemError::Action::Claim}));

        // The lock goes with the connection...
        first = SystemError{};
        // This connection lives to the end of the test, so the last open below happens while it
        // still exists.
        OpenResult held = backend.open(device->path());
        QVERIFY(std::holds_alternative<std::unique_ptr<HidConnection>>(held));
        // ...and with the plug: plugged in again, the device is free though the old
        // connection still lives.
        backend.unplug(device);
        backend.replug(*device);
        QVERIFY(std::holds_alternative<std::unique_ptr<HidConnection>>(backend.open(device->path())));
    }

    void unplugAndReplug()
    {
        TestRig rig;
        auto bootloader = rig.attachBootloader();
        rig.backend.unplug(bootloader);
        // Waits until the removal has been handled on its own, so that the replug arrives as a
        // separate change.
        QTRY_VERIFY(!rig.form->link().attached());
        QVERIFY(rig.buttonsDisabled());
        rig.backend.replug(*bootloader);
        QTRY_VERIFY(rig.form->link().attached());
        QTRY_VERIFY(rig.buttonsEnabled());
        QCOMPARE(rig.log(), (QStringList{rig.form->link().deviceLine(), QString()}));
    }

    void secondBootloaderIsNotDisturbedByTheFirst()
    {
        // Both present at start: each adopted in turn, the last one stays. The first one's
        // info reply comes late, during the second one's wait, and must change nothing.
        TestRig rig;
        VirtualDeviceConfig first = TestRig::bootloader(1, 2, 3);
        first.serial = QStringLiteral("AB911");
        VirtualDeviceConfig second = TestRig::bootloader(2048, 200, 4000);
        second.serial = QStringLiteral("AB922");
        auto a = rig.backend.plug(first);
        auto b = rig.backend.plug(second);
        const int timeout = int(TestRig::kShortTimeout.count());
        // With T for the timeout, the first wait ends at about T and the second device is asked
        // then. The first reply comes at T + 100 ms and the second at about T + 200 ms, so the
        // late one falls inside the second wait. The 200 ms must stay below the timeout, or the
        // second device would go unanswered too.
        a->addFault({Fault::Kind::LateReply, CommandCode::CMD_Info, 0, timeout + 100});
        b->addFault({Fault::Kind::LateReply, CommandCode::CMD_Info, 0, 200});

        QTRY_VERIFY(rig.buttonsEnabled());
        BootLoaderLink& link = rig.form->link();
        // Serial AB922 gives 2.2, while the first device would have given 1.1, so this tells which
        // of the two stayed attached.
        QCOMPARE(link.deviceLine(), QStringLiteral("Wykryto BootLoader wersja 2.2"));
        QCOMPARE(link.FlagInfo(), 1);
        QCOMPARE(link.ImageStart(), 2048u);
        QCOMPARE(link.ReadLength(), 200u);
        QCOMPARE(link.VerifyEnd(), 4000u);
        rig.settle(300); // long past the first device's late reply
        QCOMPARE(link.ImageStart(), 2048u);
        // Each device is asked exactly once: moving on to the second one does not lead to another
        // round with the first.
        QCOMPARE(countCommand(*a, CommandCode::CMD_Info), 1);
        QCOMPARE(countCommand(*b, CommandCode::CMD_Info), 1);
    }

    void silentBootloaderStillEnablesTheButtons()
    {
        TestRig rig;
        VirtualDeviceConfig config = TestRig::bootloader(2048, 200, 4000);
        auto bootloader = rig.backend.plug(config);
        bootloader->addFault({Fault::Kind::NoReply, CommandCode::CMD_Info});
        // Looked at from inside the info wait: adopted, but the buttons wait for its end.
        bool attachedDuringWait = false;
        bool disabledDuringWait = false;
        // Half the timeout falls in the middle of the info wait. The wait keeps the event loop
        // running, which is why this timer can fire during it.
        QTimer::singleShot(TestRig::kShortTimeout / 2, rig.form.get(), [&] {
            attachedDuringWait = rig.form->link().attached();
            disabledDuringWait = rig.buttonsDisabled();
        });
        QTRY_VERIFY(rig.buttonsEnabled());
        QVERIFY(attachedDuringWait);
        QVERIFY(disabledDuringWait);
        // The missing reply shows only in this flag; the log below carries no line about it.
        QCOMPARE(rig.form->link().FlagInfo(), 0);
        QCOMPARE(rig.log(), (QStringList{rig.form->link().deviceLine(), QString()}));
    }

    // A reply with code 0x82 raises the write flag, not the info flag the link is waiting for. It
    // must neither end the wait nor be read as info, so the image start stays 0.
    void wrongCodeSetsItsOwnFlagAndTheWaitTimesOut()
    {
        TestRig rig;
        auto bootloader = rig.backend.plug(TestRig::bootloader(2048, 200, 4000));
        bootloader->addFault({Fault::Kind::WrongCode, CommandCode::CMD_Info, 0, 0x82});
        QElapsedTimer clock;
        clock.start();
        QTRY_VERIFY(rig.buttonsEnabled());
        // The lower bound shows that the wrong reply did not cut the wait short.
        QVERIFY(clock.elapsed() >= TestRig::kShortTimeout.count());
        QCOMPARE(rig.form->link().FlagInfo(), 0);
        QCOMPARE(rig.form->link().flag(ReplyFlag::Write), 1);
        QCOMPARE(rig.form->link().ImageStart(), 0u);
    }

    void replyAlreadyQueuedEndsTheWaitAtOnce()
    {
        // The long timeout separates the two outcomes clearly: an answer taken from the queue
        // returns far earlier than a wait that runs out.
        TestRig rig(5000ms);
        auto bootloader = rig.attachBootloader();
        BootLoaderLink& link = rig.form->link();
        // The device will not answer the erase command itself, so only the 0x81 queued below can
        // end the wait.
        bootloader->addFault({Fault::Kind::NoReply, CommandCode::CMD_Erase});
        bootloader->sendInput(payload({0x81}));
        // It is due at once but waits to be read, as nothing runs the event loop meanwhile.
        std::this_thread::sleep_for(100ms);
        QElapsedTimer clock;
        clock.start();
        const Exchange result =
            link.SendReport(protocol::buildCommand(CommandCode::CMD_Erase), ReplyFlag::Erase);
        QCOMPARE(result, Exchange::Answered);
        QVERIFY(clock.elapsed() < 5000);
        // A timer left running after the answer could later end a wait it does not belong to.
        QVERIFY(!link.session()->timeoutTimer().isActive());
    }

    void deviceDataKeepsEveryPayloadAndRaisesOnlyKnownFlags_data()
    {
        QTest::addColumn<std::vector<std::uint8_t>>("data");
        QTest::addColumn<int>("flag"); // ReplyFlag, or -1 for none
        QTest::addColumn<uint>("imageStart");
        // Rows that are not info expect 1, the image start from the attach with bootloader(1, 2,
        // 3), so a payload wrongly read as info would change it.
        QTest::newRow("unknown code") << payload({0x42, 1, 2, 3}) << -1 << 1u;
        QTest::newRow("zero code") << payload({0x00, 9, 9}) << -1 << 1u;
        QTest::newRow("0x84") << payload({0x84}) << -1 << 1u;
        // After the code the bytes 0x00 0x08 are read low byte first: 0 + 8 * 256 = 2048. The
        // bytes that were not sent count as zero, so the other two values become 0.
        QTest::newRow("short info") << payload({0x80, 0x00, 0x08}) << int(ReplyFlag::Info) << 2048u;
        QTest::newRow("erase") << payload({0x81}) << int(ReplyFlag::Erase) << 1u;
        QTest::newRow("write") << payload({0x82, 7}) << int(ReplyFlag::Write) << 1u;
        QTest::newRow("read") << payload({0x83, 0, 0, 0, 5, 6}) << int(ReplyFlag::Read) << 1u;
        QTest::newRow("empty") << payload({}) << -1 << 1u;
        // At 300 bytes it exceeds the 65-byte buffer; the first 65 are kept and the rest is
        // dropped.
        std::vector<std::uint8_t> huge(300, 0x83);
        QTest::newRow("longer than the buffer") << huge << int(ReplyFlag::Read) << 1u;
    }
    void deviceDataKeepsEveryPayloadAndRaisesOnlyKnownFlags()
    {
        QFETCH(std::vector<std::uint8_t>, data);
        QFETCH(int, flag);
        QFETCH(uint, imageStart);
        TestRig rig;
        rig.attachBootloader(TestRig::bootloader(1, 2, 3));
        BootLoaderLink& link = rig.form->link();
        // Hands the data straight to the session, so the result does not depend on the timing of
        // the virtual device.
        link.session()->DeviceData(*link.session()->device(), 0, data);

        // The buffer must equal the payload padded with zeros. For {0x84} that is one byte of 0x84
        // and 64 zeros, so nothing of the earlier info reply may remain.
        std::vector<std::uint8_t> expected(65, 0);
        std::copy_n(data.begin(), std::min<std::size_t>(data.size(), 65), expected.begin());
        QCOMPARE(std::vector<std::uint8_t>(link.RxBuffer().begin(), link.RxBuffer().end()), expected);
        for (auto f : {ReplyFlag::Info, ReplyFlag::Erase, ReplyFlag::Write, ReplyFlag::Read})
            // The info flag stands from the attach already; the others rise only for their code.
            QCOMPARE(link.flag(f), f == ReplyFlag(flag) || f == ReplyFlag::Info ? 1 : 0);
        QCOMPARE(link.ImageStart(), imageStart);
        if (flag == int(ReplyFlag::Info)) {
            QCOMPARE(link.ReadLength(), 0u);
            QCOMPARE(link.VerifyEnd(), 0u);
        } else {
            QCOMPARE(link.ReadLength(), 2u);
            QCOMPARE(link.VerifyEnd(), 3u);
        }
    }

    // One row is shorter and one longer than the usual 65 bytes, to test both directions of a
    // mismatch between report and buffer.
    void reportLengthsOtherThanOursStayInsideTheBuffers_data()
    {
        QTest::addColumn<int>("inLength");
        QTest::addColumn<int>("outLength");
        QTest::newRow("short reports") << 9 << 33;
        QTest::newRow("long reports") << 129 << 129;
    }
    void reportLengthsOtherThanOursStayInsideTheBuffers()
    {
        QFETCH(int, inLength);
        QFETCH(int, outLength);
        TestRig rig;
        VirtualDeviceConfig config = TestRig::bootloader(2048, 200, 4000);
        config.lengths = {std::uint16_t(inLength), std::uint16_t(outLength)};
        auto bootloader = rig.attachBootloader(config);
        BootLoaderLink& link = rig.form->link();
        QCOMPARE(int(link.session()->reportLengths().input), inLength);
        QCOMPARE(int(link.session()->reportLengths().output), outLength);
        QVERIFY(link.RxBuffer().size() >= 65u);
        // The buffer never goes below 65 bytes: an input length of 9 still gives 65, while 129
        // gives 129.
        QCOMPARE(link.RxBuffer().size(), std::size_t(std::max(65, inLength)));

        // The device received the first OutReportLen bytes of the 65-byte report, zero-padded.
        const auto info = bootloader->received().at(0);
        QCOMPARE(info[1], 0x80);
        // Longer than either buffer, so every byte up to the last must be overwritten and the
        // surplus must be cut off.
        const std::vector<std::uint8_t> big(300, 0x83);
        link.session()->DeviceData(*link.session()->device(), 0, big);
        QVERIFY(std::all_of(link.RxBuffer().begin(), link.RxBuffer().end(),
                            [](std::uint8_t b) { return b == 0x83; }));
    }

    void writeFailureLine_data()
    {
        QTest::addColumn<int>("code");
        QTest::addColumn<QString>("hex");
        // The code is shown in upper-case hex without padding: 31 is 1 * 16 + 15, so "1F"; 5 stays
        // one digit; 110 is 6 * 16 + 14, so "6E".
        QTest::newRow("31") << 31 << "1F";
        QTest::newRow("5") << 5 << "5";
        QTest::newRow("110") << 110 << "6E";
    }
    void writeFailureLine()
    {
        QFETCH(int, code);
        QFETCH(QString, hex);
        TestRig rig;
        auto bootloader = rig.attachBootloader();
        // The last field of this fault is the system error number that the write reports.
        bootloader->addFault({Fault::Kind::WriteFailure, CommandCode::CMD_Erase, 0, code});
        BootLoaderLink& link = rig.form->link();
        QElapsedTimer clock;
        clock.start();
        const Exchange result =
            link.SendReport(protocol::buildCommand(CommandCode::CMD_Erase), ReplyFlag::Erase);
        QCOMPARE(result, Exchange::WriteFailed);
        QVERIFY(clock.elapsed() < TestRig::kShortTimeout.count()); // no wait after a failure

        const QString line = rig.log().back();
        // Start and end are checked separately before the full comparison, so a failure shows
        // which part of the line is wrong.
        QVERIFY(line.startsWith(QStringLiteral("Błąd zapisu do USB: ")));
        QVERIFY(line.endsWith(QStringLiteral(" (%1)").arg(hex)));
        const QString text = trimmedSystemErrorText(code);
        QVERIFY(!text.isEmpty());
        QCOMPARE(line, QStringLiteral("Błąd zapisu do USB: %1 (%2)").arg(text, hex));
        // The code in brackets follows the text directly, so a full stop or blank left at its end
        // would land in the middle of the line.
        QVERIFY(!text.endsWith(u'.') && !text.endsWith(u' '));
    }

    // A failed write of the info command does not undo the adoption: the buttons are enabled, the
    // failure is logged below the device line, and the info flag stays 0.
    void infoWriteFailureStillAttaches()
    {
        TestRig rig;
        auto bootloader = rig.backend.plug();
        bootloader->addFault({Fault::Kind::WriteFailure, CommandCode::CMD_Info, 0, 5});
        QTRY_VERIFY(rig.buttonsEnabled());
        const QStringList log = rig.log();
        QCOMPARE(log.size(), 3);
        QCOMPARE(log[0], rig.form->link().deviceLine());
        QCOMPARE(log[1], QString());
        QVERIFY(log[2].startsWith(QStringLiteral("Błąd zapisu do USB: ")));
        QCOMPARE(rig.form->link().FlagInfo(), 0);
    }

    void noDeviceSendsNothing()
    {
        TestRig rig;
        // Gives the link time to look at the empty device list before the command is tried.
        rig.settle();
        QCOMPARE(rig.form->link().SendReport(protocol::buildCommand(CommandCode::CMD_Erase),
                                             ReplyFlag::Erase),
                 Exchange::NoDevice);
        QCOMPARE(rig.log(), QStringList{QString()});
    }

    void releaseEndsAWaitAtOnce()
    {
        TestRig rig(5000ms);
        auto bootloader = rig.attachBootloader();
        // The device disappears when it receives the erase command, so the release arrives while
        // SendReport is waiting for the answer.
        bootloader->addFault({Fault::Kind::Unplug, CommandCode::CMD_Erase});
        BootLoaderLink& link = rig.form->link();
        QElapsedTimer clock;
        clock.start();
        QCOMPARE(link.SendReport(protocol::buildCommand(CommandCode::CMD_Erase), ReplyFlag::Erase),
                 Exchange::Released);
        QVERIFY(clock.elapsed() < 5000);
        QVERIFY(!link.attached());
    }

    void closingTheWindowEndsAWaitAtOnce()
    {
        TestRig rig(5000ms);
        auto bootloader = rig.attachBootloader();
        bootloader->addFault({Fault::Kind::NoReply, CommandCode::CMD_Erase});
        BootLoaderLink& link = rig.form->link();
        // Fires from inside the wait of SendReport below, which keeps the event loop running.
        QTimer::singleShot(50ms, rig.form.get(), [&] { rig.form->close(); });
        QElapsedTimer clock;
        clock.start();
        // A wait interrupted by closing reports Terminating, whereas a command started afterwards
        // finds no device. The link can still be used here because closing the window does not
        // destroy the form, which the rig holds.
        QCOMPARE(link.SendReport(protocol::buildCommand(CommandCode::CMD_Erase), ReplyFlag::Erase),
                 Exchange::Terminating);
        QVERIFY(clock.elapsed() < 5000);
        QVERIFY(!link.attached());
        QVERIFY(link.RxBuffer().empty());
        // Nothing is written once the program is ending.
        const auto sent = bootloader->received().size();
        QCOMPARE(link.SendReport(protocol::buildCommand(CommandCode::CMD_Erase), ReplyFlag::Erase),
                 Exchange::NoDevice);
        QCOMPARE(bootloader->received().size(), sent);
    }

    void productTimeoutIsFiveSeconds()
    {
        // The one test that waits the real five seconds.
        TestRig rig(BootLoaderLink::kReplyTimeout);
        QCOMPARE(BootLoaderLink::kReplyTimeout, 5000ms);
        QCOMPARE(rig.form->link().replyTimeout(), 5000ms);
        QElapsedTimer clock;
        clock.start();
        auto bootloader = rig.backend.plug();
        bootloader->addFault({Fault::Kind::NoReply, CommandCode::CMD_Info});
        // The limit is given explicitly because the default of QTRY_VERIFY is also five seconds
        // and would run out together with the wait.
        QTRY_VERIFY_WITH_TIMEOUT(rig.buttonsEnabled(), 10000);
        // The bound is 100 ms below the nominal time, to allow for a timer that fires slightly
        // early.
        QVERIFY2(clock.elapsed() >= 4900, qPrintable(QString::number(clock.elapsed())));
        QCOMPARE(rig.form->link().session()->timedOut(), true);
        QVERIFY(!rig.form->link().session()->timeoutTimer().isActive());
    }

    // Leaves out the optional constructor arguments, so it covers the default that the tests with
    // a short timeout override.
    void defaultWindowUsesTheProductTimeout()
    {
        VirtualHidBackend backend;
        HidCtl controller(backend);
        ScriptedDialogs dialogs;
        TForm1 form(controller, dialogs);
        QCOMPARE(form.link().replyTimeout(), 5000ms);
    }
};

// The class with Q_OBJECT is defined in this source file, so the moc output has to be included
// after it; otherwise its meta-object would be missing at link time.
QTEST_MAIN(LinkTest)
#include "test_link.moc"
