// SPDX-FileCopyrightText: 2026 ZELMORA BootLoader developers
// SPDX-License-Identifier: Apache-2.0

// The erase button against the virtual bootloader: what the log says for each way the erase
// can go, what reached the device, and the action buttons during and after.

#include "TestRig.h"

#include <QElapsedTimer>

#include <clocale>

Q_DECLARE_METATYPE(std::vector<Fault>)

namespace {

const QString kDeviceLine = QStringLiteral("Wykryto BootLoader wersja 1.2 dla urządzenia \"Vornex 300\" ");
const QString kEraseStep = QStringLiteral("Kasowanie pamięci...       ");
const QString kDone = QStringLiteral("Zakończono.");
const QString kNoReply = QStringLiteral("Brak odpowiedzi urządzenia.");
const QString kDetached = QStringLiteral("Urządzenie zostało odłączone.");
const QString kNoBootloader =
    QStringLiteral("Brak bootloadera.Urządzenie niepodłączone lub nie działa.");

using protocol::CommandCode;

Fault fault(Fault::Kind kind, CommandCode command, int value = 0, bool repeat = false)
{
    Fault f;
    f.kind = kind;
    f.command = command;
    f.value = value;
    f.repeat = repeat;
    return f;
}

// Plugs a bootloader that misbehaves as `faults` say from its first report on, and waits
// until the window has adopted it (and its info exchange has ended, answered or not).
std::shared_ptr<VirtualDevice> attachWithFaults(TestRig& rig, const std::vector<Fault>& faults)
{
    auto device = rig.backend.plug(TestRig::bootloader(0, 0x100, 0x100));
    for (const Fault& f : faults)
        device->addFault(f);
    if (!QTest::qWaitFor([&] { return rig.form->link().attached() && rig.buttonsEnabled(); },
                         10000))
        qWarning("bootloader was not adopted");
    return device;
}

bool allErased(const std::vector<std::uint8_t>& flash)
{
    return std::all_of(flash.begin(), flash.end(), [](std::uint8_t b) { return b == 0xFF; });
}

} // namespace

class TestErase : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void erase_data();
    void erase();
    void buttonsDisabledWhileEraseWaits();
    void noSecondOperationFromInsideTheWait();
    void staleReplyDoesNotConfirmTheNextErase();
    void replugDuringEraseGivesTheButtonsBackOnceAdopted();
    void nothingToEraseWithoutDevice();
};

void TestErase::initTestCase()
{
    // The write-error line carries the system's text for the error; read it in English.
    std::setlocale(LC_MESSAGES, "C");
}

void TestErase::erase_data()
{
    QTest::addColumn<std::vector<Fault>>("faults");
    QTest::addColumn<int>("timeoutMs");
    QTest::addColumn<QStringList>("log");
    QTest::addColumn<int>("eraseReports");
    QTest::addColumn<bool>("erased");
    QTest::addColumn<bool>("attachedAfter");
    QTest::addColumn<bool>("endsAtOnce"); // the wait ends well before its timeout

    using K = Fault::Kind;
    const int shortTimeout = int(TestRig::kShortTimeout.count());

    QTest::newRow("done")
        << std::vector<Fault>{} << shortTimeout
        << QStringList{
               kDeviceLine,
               QString(),
               kEraseStep + kDone,
           }
        << 1 << true << true << false;

    QTest::newRow("bootloader never answered info")
        << std::vector<Fault>{fault(K::NoReply, CommandCode::CMD_Info, 0, true)} << shortTimeout
        << QStringList{
               kDeviceLine,
               QString(),
               kNoBootloader,
           }
        << 0 << false << true << false;

    // The device erased, but the program cannot know: not reported as done.
    QTest::newRow("no reply")
        << std::vector<Fault>{fault(K::NoReply, CommandCode::CMD_Erase)} << shortTimeout
        << QStringList{
               kDeviceLine,
               QString(),
               kEraseStep + kNoReply,
           }
        << 1 << true << true << false;

    // The error line stays the last word.
    QTest::newRow("write failure")
        << std::vector<Fault>{fault(K::WriteFailure, CommandCode::CMD_Erase, 5)} << shortTimeout
        << QStringList{
               kDeviceLine,
               QString(),
               kEraseStep,
               QStringLiteral("Błąd zapisu do USB: Input/output error (5)"),
           }
        << 0 << false << true << false;

    // A long timeout, so that a wait running it out would show.
    QTest::newRow("released during erase")
        << std::vector<Fault>{fault(K::Unplug, CommandCode::CMD_Erase)} << 10000
        << QStringList{
               kDetached,
           }
        << 1 << true << false << true;
}

void TestErase::erase()
{
    QFETCH(std::vector<Fault>, faults);
    QFETCH(int, timeoutMs);
    QFETCH(QStringList, log);
    QFETCH(int, eraseReports);
    QFETCH(bool, erased);
    QFETCH(bool, attachedAfter);
    QFETCH(bool, endsAtOnce);

    TestRig rig{std::chrono::milliseconds(timeoutMs)};
    auto device = attachWithFaults(rig, faults);
    QVERIFY(rig.buttonsEnabled());
    QCOMPARE(rig.form->link().deviceLine(), kDeviceLine);
    const QByteArray before = patternImage(device->flash().size());
    device->setFlash(std::span(reinterpret_cast<const std::uint8_t*>(before.constData()),
                               std::size_t(before.size())));
    device->clearReceived();

    QElapsedTimer clock;
    clock.start();
    rig.form->eraseButton()->click();
    const qint64 elapsed = clock.elapsed();

    QCOMPARE(rig.log(), log);
    const auto received = device->received();
    QCOMPARE(int(received.size()), eraseReports);
    for (const protocol::Report& report : received)
        QVERIFY(report == protocol::buildCommand(CommandCode::CMD_Erase));
    const std::vector<std::uint8_t> flash = device->flash();
    if (erased)
        QVERIFY(allErased(flash));
    else
        QVERIFY(std::equal(flash.begin(), flash.end(), before.begin(), before.end(),
                           [](std::uint8_t a, char b) { return a == std::uint8_t(b); }));
    if (endsAtOnce)
        QVERIFY2(elapsed < timeoutMs / 2,
                 qPrintable(QStringLiteral("the erase took %1 ms").arg(elapsed)));

    QVERIFY(!rig.form->operationRunning());
    QCOMPARE(rig.form->link().attached(), attachedAfter);
    // The buttons follow the attachment, whichever way the erase ended.
    QCOMPARE(rig.form->programButton()->isEnabled(), attachedAfter);
    QCOMPARE(rig.form->eraseButton()->isEnabled(), attachedAfter);
    QVERIFY(rig.dialogs.messageBoxes.isEmpty());
}

void TestErase::buttonsDisabledWhileEraseWaits()
{
    TestRig rig{std::chrono::milliseconds(3000)};
    auto device = rig.attachBootloader(TestRig::bootloader(0, 0x100, 0x100));
    device->addFault(fault(Fault::Kind::LateReply, CommandCode::CMD_Erase, 1000));

    struct Seen
    {
        bool ran = false;
        bool running = false;
        bool programEnabled = true;
        bool eraseEnabled = true;
        bool closeEnabled = false;
        QStringList log;
    } seen;
    QObject scope; // a probe that never ran dies with this test
    QTimer::singleShot(50, &scope, [&] {
        seen.ran = true;
        seen.running = rig.form->operationRunning();
        seen.programEnabled = rig.form->programButton()->isEnabled();
        seen.eraseEnabled = rig.form->eraseButton()->isEnabled();
        seen.closeEnabled = rig.form->closeButton()->isEnabled();
        seen.log = rig.log();
    });

    rig.form->eraseButton()->click();

    QVERIFY2(seen.ran, "the probe did not run during the erase");
    QVERIFY(seen.running);
    QVERIFY(!seen.programEnabled);
    QVERIFY(!seen.eraseEnabled);
    QVERIFY(seen.closeEnabled);
    const QStringList whileWaiting{
        kDeviceLine,
        QString(),
        kEraseStep,
    };
    QCOMPARE(seen.log, whileWaiting);

    const QStringList log{
        kDeviceLine,
        QString(),
        kEraseStep + kDone,
    };
    QCOMPARE(rig.log(), log);
    QVERIFY(rig.buttonsEnabled());
}

void TestErase::noSecondOperationFromInsideTheWait()
{
    // The wait processes the window's events: a handler reached some other way than through
    // the disabled buttons (a key delivered during the wait, say) must not start a second
    // operation on the session the first one waits on.
    TestRig rig{std::chrono::milliseconds(2000)};
    auto device = rig.attachBootloader(TestRig::bootloader(0, 0x100, 0x100));
    device->addFault(fault(Fault::Kind::LateReply, CommandCode::CMD_Erase, 200));
    rig.dialogs.choose(rig.writeFile(QStringLiteral("image.upg"), QByteArray(0x100, 'x')));
    bool probed = false;
    QObject scope;
    QTimer::singleShot(50, &scope, [&] {
        probed = true;
        rig.form->BT_EraseClick();
        rig.form->BT_ProgramClick();
    });

    rig.form->eraseButton()->click();

    QVERIFY(probed);
    QCOMPARE(device->received().size(), std::size_t(2)); // info, erase
    const QStringList log{
        kDeviceLine,
        QString(),
        kEraseStep + kDone,
    };
    QCOMPARE(rig.log(), log);
    QVERIFY(!rig.form->operationRunning());
    QVERIFY(rig.buttonsEnabled());
}

void TestErase::staleReplyDoesNotConfirmTheNextErase()
{
    TestRig rig;
    auto device = rig.attachBootloader(TestRig::bootloader(0, 0x100, 0x100));
    // The first reply comes after its wait gave up; the second never comes.
    device->addFault(fault(Fault::Kind::LateReply, CommandCode::CMD_Erase,
                           int(TestRig::kShortTimeout.count()) + 400));
    device->addFault(fault(Fault::Kind::NoReply, CommandCode::CMD_Erase));

    rig.form->eraseButton()->click();
    QVERIFY(QTest::qWaitFor([&] { return rig.form->link().flag(ReplyFlag::Erase) == 1; }));
    rig.form->eraseButton()->click();

    const QStringList log{
        kDeviceLine,
        QString(),
        kEraseStep + kNoReply,
    };
    QCOMPARE(rig.log(), log);
    QCOMPARE(device->received().size(), std::size_t(3)); // info, erase, erase
}

void TestErase::replugDuringEraseGivesTheButtonsBackOnceAdopted()
{
    TestRig rig{std::chrono::milliseconds(10000)};
    auto device = rig.attachBootloader(TestRig::bootloader(0, 0x100, 0x100));
    device->addFault(fault(Fault::Kind::UnplugAndReplug, CommandCode::CMD_Erase, 20));

    rig.form->eraseButton()->click();

    const QStringList whenEraseEnded{
        kDetached,
    };
    QCOMPARE(rig.log(), whenEraseEnded);
    QVERIFY(rig.buttonsDisabled());
    // The same device, back under a new path, is adopted after the erase has ended.
    QVERIFY(QTest::qWaitFor([&] { return rig.form->link().attached() && rig.buttonsEnabled(); }));
    const QStringList afterAdoption{
        kDeviceLine,
        QString(),
    };
    QCOMPARE(rig.log(), afterAdoption);
}

void TestErase::nothingToEraseWithoutDevice()
{
    TestRig rig;
    rig.settle();
    QVERIFY(rig.buttonsDisabled());
    const QStringList before = rig.log();

    rig.form->eraseButton()->click();

    QCOMPARE(rig.log(), before);
    QVERIFY(!rig.form->operationRunning());
    QVERIFY(rig.buttonsDisabled());
}

QTEST_MAIN(TestErase)
#include "test_erase.moc"
