// SPDX-FileCopyrightText: 2026 ZELMORA BootLoader developers
// SPDX-License-Identifier: Apache-2.0

// The program through the real USB stack: hidapi's hidraw backend, libudev's hot-plug events,
// usbhid and the kernel's report queues, against the bootloader played on a USB gadget in the
// same kernel (zelmora-gadget). Runs inside the lab's guest as an ordinary user whose access
// to the device comes from the project's udev rule only; run-lab.sh starts it there.
//
// The window is the real one, offscreen, over HidrawBackend, with the product's reply
// timeout; only the file dialog is answered by the test.

#include "ApplicationSetup.h"
#include "BootLoaderMain.h"
#include "HidrawBackend.h"
#include "LabGadget.h"
#include "ScriptedDialogs.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <memory>

#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

namespace {

const QString kDeviceLine =
    QStringLiteral("Wykryto BootLoader wersja 1.2 dla urządzenia \"Vornex 300\" ");
const QString kDone = QStringLiteral("Zakończono.");
const QString kLoadStep = QStringLiteral("Wczytywanie pliku...        ");
const QString kEraseStep = QStringLiteral("Kasowanie pamięci...       ");
const QString kWriteStep = QStringLiteral("Programowanie...             ");
const QString kReadStep = QStringLiteral("Odczyt...                          ");
const QString kVerifyStep = QStringLiteral("Weryfikacja...                  ");
const QString kVerifyGood = QStringLiteral("Weryfikacja poprawna.");
const QString kEnd = QStringLiteral("KONIEC.");
const QString kAborted = QStringLiteral("PRZERWANO.");
const QString kDetached = QStringLiteral("Urządzenie zostało odłączone.");
const QString kNoAccess = QStringLiteral("Brak dostępu do bootloadera: ");
const QString kInUse = QStringLiteral("Bootloader jest używany przez inny program.");

// Device values of the lab's bootloader: the image is written from 2048 on and read back
// whole, as on the real device family.
constexpr std::uint32_t kImageStart = 2048;
constexpr int kImageSize = 2048 + 6000; // 100 write reports, 135 read reports
constexpr std::chrono::milliseconds kUsbSettle{15000};
// A reply timeout long enough for a replug through emulated USB on a busy machine to land
// inside the wait.
constexpr std::chrono::milliseconds kLongReplyTimeout{30000};

QByteArray patternImage(int size)
{
    QByteArray bytes(size, Qt::Uninitialized);
    std::uint32_t x = 0x5eed;
    for (auto& b : bytes) {
        x = x * 1664525u + 1013904223u;
        b = char(x >> 24);
    }
    return bytes;
}

// A status log on one line, so that a failed comparison shows the lines.
QString lines(const QStringList& log)
{
    return log.join(QLatin1String(" | "));
}

// The status log against the lines expected, line by line, so that a failure shows the first
// line that differs.
#define COMPARE_LOG(...)                                                                         \
    do {                                                                                         \
        const QStringList expected_ = __VA_ARGS__;                                               \
        const QStringList actual_ = log();                                                       \
        for (qsizetype i_ = 0; i_ < std::max(actual_.size(), expected_.size()); ++i_)           \
            QCOMPARE(actual_.value(i_), expected_.value(i_));                                    \
        QCOMPARE(actual_.size(), expected_.size());                                              \
    } while (false)

QString plugCommand(std::uint32_t imageStart, std::uint32_t readLength, std::uint32_t verifyEnd)
{
    return QStringLiteral("plug %1 %2 %3").arg(imageStart).arg(readLength).arg(verifyEnd);
}

// The hidraw node hidapi lists for a device with this product string, or an empty string.
QString nodeOf(HidBackend& backend, const QString& product)
{
    for (const HidDeviceInfo& info : backend.enumerate())
        if (info.product == product)
            return info.path;
    return {};
}

} // namespace

class TestLabScenarios : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void accessNeedsTheRule();
    void attach();
    void programming();
    void erase();
    void unplugInTheMiddleOfTheWriteAndReplug();
    void replugDuringASilentInfoWait();
    void secondHidDevice();
    void secondProgramFindsTheBootloaderInUse();

private:
    // A new window over a new HidrawBackend; false when the backend cannot watch for devices.
    bool openWindow(std::chrono::milliseconds replyTimeout = BootLoaderLink::kReplyTimeout);
    bool waitForAdoption();
    bool waitForRelease();
    QString writeImage(const QByteArray& bytes);
    QStringList log() const { return form_->statusLog().lines(); }
    bool buttonsEnabled() const
    {
        return form_->programButton()->isEnabled() && form_->eraseButton()->isEnabled();
    }
    bool buttonsDisabled() const
    {
        return !form_->programButton()->isEnabled() && !form_->eraseButton()->isEnabled();
    }

    Gadget gadget_;
    std::unique_ptr<HidrawBackend> backend_;
    ScriptedDialogs dialogs_;
    std::unique_ptr<HidCtl> controller_;
    std::unique_ptr<TForm1> form_;
    QTemporaryDir dir_;
};

void TestLabScenarios::initTestCase()
{
    QVERIFY2(::geteuid() != 0, "the scenarios must run as an ordinary user");
    QVERIFY(dir_.isValid());
    QCOMPARE(gadget_.ask(QStringLiteral("status")).left(2), QStringLiteral("ok"));
    setUpApplication(*qobject_cast<QApplication*>(QCoreApplication::instance()));
}

void TestLabScenarios::init()
{
    QCOMPARE(gadget_.ask(QStringLiteral("unplug")), QStringLiteral("ok"));
    QCOMPARE(gadget_.ask(QStringLiteral("keyboard unplug")), QStringLiteral("ok"));
    // A fault a failed scenario left armed must not hit the next one.
    QCOMPARE(gadget_.ask(QStringLiteral("fault clear")), QStringLiteral("ok"));
    gadget_.trail();
    // The kernel takes a moment to remove what the previous scenario left plugged in.
    QVERIFY(QTest::qWaitFor([] { return HidrawBackend().enumerate().empty(); }, kUsbSettle.count()));
}

void TestLabScenarios::cleanup()
{
    if (form_ && form_->isVisible())
        form_->close();
    form_.reset();
    controller_.reset();
    backend_.reset();
}

bool TestLabScenarios::openWindow(std::chrono::milliseconds replyTimeout)
{
    backend_ = std::make_unique<HidrawBackend>();
    // Without a udev monitor hot-plug would go unnoticed.
    if (!backend_->watchesDevices())
        return false;
    controller_ = std::make_unique<HidCtl>(*backend_);
    form_ = std::make_unique<TForm1>(*controller_, dialogs_, DeviceSelector{}, replyTimeout);
    form_->show();
    return true;
}

bool TestLabScenarios::waitForAdoption()
{
    const bool adopted = QTest::qWaitFor(
        [this] {
            return form_->link().attached() && form_->link().FlagInfo() == 1 && buttonsEnabled();
        },
        kUsbSettle.count());
    if (!adopted)
        qWarning("not adopted: attached %d, FlagInfo %d, %zu devices listed, log: %s; device: %s, "
                 "commands received: %s",
                 form_->link().attached(), form_->link().FlagInfo(), form_->controller().deviceCount(),
                 qPrintable(lines(log())), qPrintable(gadget_.ask(QStringLiteral("status"))),
                 qPrintable(gadget_.ask(QStringLiteral("trail"))));
    return adopted;
}

bool TestLabScenarios::waitForRelease()
{
    return QTest::qWaitFor([this] { return !form_->link().attached(); }, kUsbSettle.count());
}

QString TestLabScenarios::writeImage(const QByteArray& bytes)
{
    const QString path = dir_.filePath(QStringLiteral("firmware.upg"));
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(bytes) != bytes.size())
        qFatal("cannot write %s", qPrintable(path));
    return path;
}

void TestLabScenarios::accessNeedsTheRule()
{
    // Run before the project's rule is installed: the device node is root's alone, so the
    // program finds the bootloader but cannot open it, and says what to do about it.
    if (qEnvironmentVariableIntValue("LAB_RULE_INSTALLED"))
        QSKIP("the udev rule is installed");
    QVERIFY(openWindow());
    QCOMPARE(gadget_.ask(plugCommand(kImageStart, kImageSize, kImageSize)), QStringLiteral("ok"));
    const bool refused = QTest::qWaitFor(
        [this] { return log().join(u'\n').contains(kNoAccess); },
        kUsbSettle.count());
    QVERIFY2(refused, qPrintable(lines(log())));
    // Said once, however often the device is looked at, and naming the rule to install.
    QTest::qWait(1000);
    const QStringList refusals = log().filter(kNoAccess);
    QCOMPARE(refusals.size(), 1);
    QVERIFY2(refusals[0].contains(QLatin1String("70-zelmora-bootloader.rules")),
             qPrintable(refusals[0]));
    QVERIFY(!form_->link().attached());
    QVERIFY(buttonsDisabled());
    const QString node = nodeOf(*backend_, QStringLiteral("BOOTLOADER"));
    QVERIFY(!node.isEmpty());
    QCOMPARE(::access(QFile::encodeName(node).constData(), R_OK), -1);
    QCOMPARE(gadget_.trail(), QString());
}

void TestLabScenarios::attach()
{
    QVERIFY(openWindow());
    QCOMPARE(gadget_.ask(plugCommand(kImageStart, 1000, 900)), QStringLiteral("ok"));
    QVERIFY(waitForAdoption());

    COMPARE_LOG(QStringList({kDeviceLine, QString()}));
    QCOMPARE(form_->link().deviceLine(), kDeviceLine);
    const BootLoaderLink& link = form_->link();
    QCOMPARE(link.ImageStart(), kImageStart);
    QCOMPARE(link.ReadLength(), 1000u);
    QCOMPARE(link.VerifyEnd(), 900u);
    // Report lengths come from the descriptor the kernel read from the device.
    QCOMPARE(link.session()->reportLengths().input, std::uint16_t(65));
    QCOMPARE(link.session()->reportLengths().output, std::uint16_t(65));
    QVERIFY(form_->progressBar()->isVisible());
    QCOMPARE(gadget_.trail(), QStringLiteral("I"));

    // The node is root's; this user gets at it through the rule's seat access only.
    const QString node = nodeOf(*backend_, QStringLiteral("BOOTLOADER"));
    QVERIFY(!node.isEmpty());
    struct stat info{};
    QCOMPARE(::stat(QFile::encodeName(node).constData(), &info), 0);
    QCOMPARE(info.st_uid, uid_t(0));
    QCOMPARE(::access(QFile::encodeName(node).constData(), R_OK | W_OK), 0);
}

void TestLabScenarios::programming()
{
    // The flash starts out neither erased nor holding the image, so that each stage shows.
    QCOMPARE(gadget_.ask(QStringLiteral("fill 0")), QStringLiteral("ok"));
    QVERIFY(openWindow());
    QCOMPARE(gadget_.ask(plugCommand(kImageStart, kImageSize, kImageSize)), QStringLiteral("ok"));
    QVERIFY(waitForAdoption());
    gadget_.trail();

    const QByteArray image = patternImage(kImageSize);
    dialogs_.choose(writeImage(image));
    QElapsedTimer timer;
    timer.start();
    form_->BT_ProgramClick();
    qInfo("programming run: %lld ms", timer.elapsed());

    COMPARE_LOG(QStringList({kDeviceLine, QString(), kLoadStep + kDone, kEraseStep + kDone,
                                 kWriteStep + kDone, kReadStep + kDone, kVerifyStep + kVerifyGood,
                                 kEnd}));
    QVERIFY(buttonsEnabled());
    const int writes = (kImageSize - int(kImageStart) + 59) / 60;
    const int reads = (kImageSize + 59) / 60;
    QCOMPARE(gadget_.trail(), QStringLiteral("E") + QString(writes, u'W') + QString(reads, u'R'));

    // The device's memory: erased below ImageStart, the image from ImageStart on, erased after.
    const QByteArray flash = gadget_.flash(dir_.filePath(QStringLiteral("flash.bin")));
    QVERIFY(flash.size() > kImageSize);
    QCOMPARE(flash.left(kImageStart), QByteArray(kImageStart, char(0xFF)));
    QVERIFY2(flash.mid(kImageStart, kImageSize - kImageStart) == image.mid(kImageStart),
             "the device's memory differs from the image");
    QCOMPARE(flash.mid(kImageSize), QByteArray(flash.size() - kImageSize, char(0xFF)));
    QCOMPARE(gadget_.ask(QStringLiteral("status")),
             QStringLiteral("ok bound=1 erases=1 outside=0 dropped=0"));
}

void TestLabScenarios::erase()
{
    QCOMPARE(gadget_.ask(QStringLiteral("fill 90")), QStringLiteral("ok"));
    QVERIFY(openWindow());
    QCOMPARE(gadget_.ask(plugCommand(kImageStart, kImageSize, kImageSize)), QStringLiteral("ok"));
    QVERIFY(waitForAdoption());
    gadget_.trail();

    form_->BT_EraseClick();

    COMPARE_LOG(QStringList({kDeviceLine, QString(), kEraseStep + kDone}));
    QVERIFY(buttonsEnabled());
    QCOMPARE(gadget_.trail(), QStringLiteral("E"));
    const QByteArray flash = gadget_.flash(dir_.filePath(QStringLiteral("flash.bin")));
    QVERIFY(!flash.isEmpty());
    QCOMPARE(flash, QByteArray(flash.size(), char(0xFF)));
}

void TestLabScenarios::unplugInTheMiddleOfTheWriteAndReplug()
{
    QVERIFY(openWindow());
    QCOMPARE(gadget_.ask(plugCommand(kImageStart, kImageSize, kImageSize)), QStringLiteral("ok"));
    QVERIFY(waitForAdoption());
    gadget_.trail();
    // The 21st write report pulls the device out instead of being answered.
    QCOMPARE(gadget_.ask(QStringLiteral("fault unplug write 20")), QStringLiteral("ok"));

    dialogs_.choose(writeImage(patternImage(kImageSize)));
    form_->BT_ProgramClick();

    COMPARE_LOG(QStringList({kDetached, kAborted}));
    QVERIFY(!form_->link().attached());
    QVERIFY(buttonsDisabled());
    QCOMPARE(gadget_.trail(), QStringLiteral("E") + QString(21, u'W'));
    QVERIFY(QTest::qWaitFor([this] { return form_->controller().deviceCount() == 0; },
                            kUsbSettle.count()));

    // Plugged in again: a new device node, a new udev event, adopted again and usable.
    QCOMPARE(gadget_.ask(QStringLiteral("plug")), QStringLiteral("ok"));
    QVERIFY(waitForAdoption());
    COMPARE_LOG(QStringList({kDeviceLine, QString()}));
    // Nothing of the aborted run followed the device: only the new info command arrived.
    QCOMPARE(gadget_.trail(), QStringLiteral("I"));
    form_->BT_EraseClick();
    COMPARE_LOG(QStringList({kDeviceLine, QString(), kEraseStep + kDone}));
    QCOMPARE(gadget_.trail(), QStringLiteral("E"));
}

void TestLabScenarios::replugDuringASilentInfoWait()
{
    // The bootloader does not answer its info command, and the user pulls it out and plugs it
    // back in while the program still waits: both notices come inside the wait, and the device
    // plugged back in is adopted once the wait is over, with no further notice.
    QCOMPARE(gadget_.ask(QStringLiteral("fault silent info 0")), QStringLiteral("ok"));
    QVERIFY(openWindow(kLongReplyTimeout));
    QCOMPARE(gadget_.ask(plugCommand(kImageStart, kImageSize, kImageSize)), QStringLiteral("ok"));

    // Played from inside the info wait, a step at each tick.
    enum class Step { AwaitInfo, AwaitRemoval, AwaitReturn, Done } step = Step::AwaitInfo;
    bool returnedInsideTheWait = false;
    QString failure;
    QTimer player;
    player.setInterval(100);
    connect(&player, &QTimer::timeout, this, [&] {
        const bool waiting = form_->link().attached() && form_->link().FlagInfo() == 0 &&
                             buttonsDisabled();
        const QString node = nodeOf(*backend_, QStringLiteral("BOOTLOADER"));
        switch (step) {
        case Step::AwaitInfo:
            if (waiting && gadget_.ask(QStringLiteral("trail")).contains(u'I')) {
                failure = gadget_.ask(QStringLiteral("unplug"));
                step = Step::AwaitRemoval;
            }
            break;
        case Step::AwaitRemoval:
            if (node.isEmpty()) {
                failure = gadget_.ask(QStringLiteral("plug"));
                step = Step::AwaitReturn;
            }
            break;
        case Step::AwaitReturn:
            if (!node.isEmpty()) {
                returnedInsideTheWait = waiting;
                step = Step::Done;
            }
            break;
        case Step::Done:
            break;
        }
        if (failure != QLatin1String("ok") && !failure.isEmpty())
            step = Step::Done;
        if (step == Step::Done)
            player.stop();
    });
    player.start();
    QVERIFY(QTest::qWaitFor([&] { return step == Step::Done; },
                            (kLongReplyTimeout + kUsbSettle).count()));
    QVERIFY2(failure == QLatin1String("ok"), qPrintable(failure));
    QVERIFY2(returnedInsideTheWait, "the device came back only after the info wait");

    QVERIFY(waitForAdoption());
    COMPARE_LOG(QStringList({kDeviceLine, QString()}));
    QCOMPARE(gadget_.trail(), QStringLiteral("II"));
}

void TestLabScenarios::secondHidDevice()
{
    QVERIFY(openWindow());
    QCOMPARE(gadget_.ask(QStringLiteral("keyboard plug")), QStringLiteral("ok"));
    QVERIFY(QTest::qWaitFor([this] { return form_->controller().deviceCount() == 1; },
                            kUsbSettle.count()));
    QTest::qWait(500);
    QVERIFY(!form_->link().attached());
    QVERIFY(buttonsDisabled());
    // The window's log as it starts: one empty line.
    COMPARE_LOG(QStringList{QString()});
    // No rule gives this user the keyboard's node.
    const QString keyboard = nodeOf(*backend_, QStringLiteral("Keyboard"));
    QVERIFY(!keyboard.isEmpty());
    QCOMPARE(::access(QFile::encodeName(keyboard).constData(), R_OK), -1);

    // The bootloader next to it is adopted, the keyboard still not.
    QCOMPARE(gadget_.ask(plugCommand(kImageStart, kImageSize, kImageSize)), QStringLiteral("ok"));
    QVERIFY(waitForAdoption());
    COMPARE_LOG(QStringList({kDeviceLine, QString()}));

    // Any other device coming or going lets the bootloader go; the next change adopts it again.
    QCOMPARE(gadget_.ask(QStringLiteral("keyboard unplug")), QStringLiteral("ok"));
    QVERIFY(waitForRelease());
    QVERIFY(buttonsDisabled());
    COMPARE_LOG(QStringList());
    QVERIFY(!form_->progressBar()->isVisible());
    QCOMPARE(gadget_.ask(QStringLiteral("keyboard plug")), QStringLiteral("ok"));
    QVERIFY(waitForAdoption());
    COMPARE_LOG(QStringList({kDeviceLine, QString()}));
    QCOMPARE(gadget_.trail(), QStringLiteral("II"));
}

void TestLabScenarios::secondProgramFindsTheBootloaderInUse()
{
    QVERIFY(openWindow());
    QCOMPARE(gadget_.ask(plugCommand(kImageStart, kImageSize, kImageSize)), QStringLiteral("ok"));
    QVERIFY(waitForAdoption());
    gadget_.trail();

    // A second program: its own backend, its own descriptor on the same node.
    HidrawBackend otherBackend;
    ScriptedDialogs otherDialogs;
    HidCtl otherController(otherBackend);
    TForm1 other(otherController, otherDialogs);
    other.show();
    const QStringList refused{QString(), kInUse};
    QVERIFY2(QTest::qWaitFor([&] { return other.statusLog().lines() == refused; },
                             kUsbSettle.count()),
             qPrintable(lines(other.statusLog().lines())));
    // It keeps looking and says it once; nothing of it reaches the device.
    QTest::qWait(int(3 * BootLoaderLink::kInUseRetry.count()));
    QCOMPARE(other.statusLog().lines(), refused);
    QVERIFY(!other.link().attached());
    QCOMPARE(gadget_.trail(), QString());

    // The first program's device is undisturbed.
    form_->BT_EraseClick();
    COMPARE_LOG(QStringList({kDeviceLine, QString(), kEraseStep + kDone}));
    QCOMPARE(gadget_.trail(), QStringLiteral("E"));

    // The first program closes: the second one takes the device, with no device notice.
    form_->close();
    QVERIFY(QTest::qWaitFor(
        [&] {
            return other.link().attached() && other.link().FlagInfo() == 1 &&
                   other.programButton()->isEnabled();
        },
        kUsbSettle.count()));
    QCOMPARE(other.statusLog().lines(), (QStringList{kDeviceLine, QString()}));
    QCOMPARE(gadget_.trail(), QStringLiteral("I"));
    other.close();
}

QTEST_MAIN(TestLabScenarios)
#include "test_lab_scenarios.moc"
