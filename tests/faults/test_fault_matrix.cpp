// SPDX-FileCopyrightText: 2026 ZELMORA BootLoader developers
// SPDX-License-Identifier: Apache-2.0

// The fault matrix: each fault a device or an image file can throw, at each phase of a
// programming run, through the real window offscreen over the virtual bootloader. Every row
// states how the run must end; after every row the device's record and memory are checked
// against the rules no run may break (RunInvariants), not just the log's wording.

#include "RunInvariants.h"
#include "TestRig.h"

#include <QFile>
#include <QTimer>

#include <cerrno>
#include <clocale>

using namespace std::chrono_literals;
using namespace runcheck;
using protocol::CommandCode;

namespace {

// Five writes (60, 60, 60, 60, 10) from ImageStart 120, seven reads (6 x 60, then 10). The
// reads before index 2 lie before ImageStart, so nothing they bring is compared.
constexpr std::uint32_t kImageStart = 120;
constexpr std::uint32_t kImageSize = 370;
constexpr std::uint32_t kReadLength = kImageSize;
constexpr std::uint32_t kVerifyEnd = 65535;

// No byte is 0 or 0xFF, so a byte the device left erased or a reply left out always differs.
QByteArray matrixImage()
{
    QByteArray image(kImageSize, Qt::Uninitialized);
    for (int i = 0; i < image.size(); ++i)
        image[i] = char(1 + (i * 7) % 253);
    return image;
}

enum class Phase { Info, Load, Erase, Write, Read, Verify };
enum class Act {
    None,
    NoReply,
    LateReply,    // later than the reply timeout
    SlowReply,    // late, but inside the timeout
    WrongCode,
    ShortPayload,
    CorruptData,
    WriteFailure,
    Unplug,
    Replug,
    OtherDevice, // a keyboard plugged in
    CloseWindow,
    // The reply is taken in, and the device's release (or the window's close) with it,
    // before the wait looks again.
    AnsweredThenGone,
    AnsweredThenClosed,
};
enum class FileFault { None, Missing, NoPermission, Folder, Empty, TooLarge, FailsPartWay, EndsEarly };

enum class Ending {
    Verified,     // the verification result with `errors`, then KONIEC.
    NoReply,      // the phase's step line ends with "Brak odpowiedzi urządzenia.", PRZERWANO.
    WriteError,   // the write-error line for system error `value` stays, PRZERWANO.
    Detached,     // "Urządzenie zostało odłączone.", PRZERWANO.
    Closed,       // the window went: the step under way is left as it was, no closing line
    NoBootloader, // the refusal for a device that never answered, KONIEC.
    Refused,      // `text`, PRZERWANO., and nothing sent
    ErrorReport,  // the application's error report says `text`; nothing sent
    NotRun,       // no bootloader attached by the time the user would click
};

struct Row
{
    Phase phase = Phase::Write;
    Act act = Act::None;
    int index = 0; // which report of the phase's command is hit (0 = the first)
    int value = 0;
    FileFault file = FileFault::None;
    Ending ending = Ending::Verified;
    int errors = 0;
    QString text;
    bool attachedAfter = true;
};

CommandCode commandOf(Phase phase)
{
    switch (phase) {
    case Phase::Info:
        return CommandCode::CMD_Info;
    case Phase::Erase:
        return CommandCode::CMD_Erase;
    case Phase::Write:
        return CommandCode::CMD_Write;
    default:
        return CommandCode::CMD_Read;
    }
}

QString stepOf(Phase phase)
{
    switch (phase) {
    case Phase::Load:
        return kLoadStep;
    case Phase::Erase:
        return kEraseStep;
    case Phase::Write:
        return kWriteStep;
    case Phase::Read:
        return kReadStep;
    default:
        return kVerifyStep;
    }
}

bool playedInsideWait(const Row& row)
{
    return (row.act == Act::OtherDevice || row.act == Act::CloseWindow ||
            row.act == Act::AnsweredThenGone || row.act == Act::AnsweredThenClosed) &&
           row.phase != Phase::Load && row.phase != Phase::Verify;
}

// A wait the event must end: the timeout is long enough that only the event can. The info
// exchange is not ended by device notices, so it keeps the short one.
bool heldOpenByEvent(const Row& row)
{
    return playedInsideWait(row) && row.phase != Phase::Info;
}

VirtualDeviceConfig keyboard()
{
    VirtualDeviceConfig config;
    config.product = QStringLiteral("USB Keyboard");
    config.manufacturer = QStringLiteral("ACME");
    config.serial = QStringLiteral("K1");
    config.answersProtocol = false;
    config.lengths = {9, 2};
    return config;
}

// The image file as the window reads it: the session's loader on the chosen file, or for the
// faults no real file shows (a read that fails, a file that gets shorter) the same bytes
// played up to byte 200, then the fault. The row's action (a device event during loading) runs
// once the file is open, before its first byte is in.
ImageFileLoader faultyLoader(FileFault fault, std::function<void()>& onStart,
                             std::uint64_t& bytesRead)
{
    constexpr qsizetype kFailAfter = 200;
    return [fault, &onStart, &bytesRead](const QString& path, std::uint64_t sizeLimit,
                                          ImageLoadObserver& observer) {
        ImageFileLoader inner = sessionImageLoader();
        switch (fault) {
        case FileFault::NoPermission:
            // Root reads anything, so the refusal the system would give is played here.
            inner = unopenableImage(ImageLoadError::AccessDenied, EACCES);
            break;
        case FileFault::FailsPartWay:
        case FileFault::EndsEarly: {
            QFile file(path);
            if (!file.open(QIODevice::ReadOnly))
                qFatal("the matrix image cannot be read back");
            inner = imageCutShort(file.readAll(), kFailAfter, fault == FileFault::FailsPartWay);
            break;
        }
        default:
            break;
        }
        LoadWatch watch{[&onStart] {
                            if (auto action = std::exchange(onStart, nullptr))
                                action();
                        },
                        [&bytesRead](std::uint64_t bytes) { bytesRead = bytes; }};
        return watchedLoader(inner, watch)(path, sizeLimit, observer);
    };
}

// Runs `action` once, from inside whatever wait the program is in, as soon as the device has
// accepted `wanted` reports of `command`.
class WhenDeviceReceives : public QObject
{
public:
    WhenDeviceReceives(const VirtualDevice& device, CommandCode command, int wanted,
                       std::function<void()> action)
    {
        timer_.setInterval(1);
        connect(&timer_, &QTimer::timeout, this, [&device, command, wanted, this, action] {
            if (countCommand(device.received(), command) < wanted)
                return;
            timer_.stop();
            fired = true;
            action();
        });
        timer_.start();
    }
    bool fired = false;

private:
    QTimer timer_;
};

void addRow(const char* name, Row row)
{
    QTest::newRow(name) << row;
}

Row device(Phase phase, Act act, int index, int value, Ending ending, int errors = 0,
           bool attachedAfter = true)
{
    Row r;
    r.phase = phase;
    r.act = act;
    r.index = index;
    r.value = value;
    r.ending = ending;
    r.errors = errors;
    r.attachedAfter = attachedAfter;
    return r;
}

Row file(FileFault fault, Ending ending, const QString& text)
{
    Row r;
    r.phase = Phase::Load;
    r.file = fault;
    r.ending = ending;
    r.text = text;
    return r;
}

} // namespace

Q_DECLARE_METATYPE(Row)

class FaultMatrix : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase() { std::setlocale(LC_MESSAGES, "C"); }
    void run_data();
    void run();
};

void FaultMatrix::run_data()
{
    QTest::addColumn<Row>("row");
    using enum Phase;
    using enum Act;
    using E = Ending;
    constexpr int late = 2 * int(TestRig::kShortTimeout.count());
    constexpr int slow = int(TestRig::kShortTimeout.count()) / 3;
    constexpr int replug = 50;

    // The info exchange at attachment. A device that never answered is refused at the click.
    addRow("info/no reply", device(Info, NoReply, 0, 0, E::NoBootloader));
    addRow("info/late reply, taken when it comes", device(Info, LateReply, 0, late, E::Verified));
    addRow("info/erase code", device(Info, WrongCode, 0, 0x81, E::NoBootloader));
    addRow("info/unknown code", device(Info, WrongCode, 0, 0x00, E::NoBootloader));
    addRow("info/empty payload", device(Info, ShortPayload, 0, 0, E::NoBootloader));
    // Only the code came: every value reads 0, so the image goes from 0 and nothing is compared.
    addRow("info/code only", device(Info, ShortPayload, 0, 1, E::Verified));
    addRow("info/write failure 5", device(Info, WriteFailure, 0, 5, E::NoBootloader));
    addRow("info/unplug", device(Info, Unplug, 0, 0, E::NotRun, 0, false));
    // Device notices during the info exchange are looked at when it is over: the bootloader
    // that went is let go then, and the one plugged in meanwhile is adopted with no further
    // notice. A device that stayed (the keyboard's row) waits for the next notice.
    addRow("info/unplug and replug", device(Info, Replug, 0, replug, E::Verified));
    addRow("info/keyboard plugged", device(Info, OtherDevice, 0, 0, E::NotRun, 0, false));
    addRow("info/window closed", device(Info, CloseWindow, 0, 0, E::NotRun, 0, false));

    // While the file loads (a device event between two bytes).
    addRow("load/unplug", device(Load, Unplug, 0, 0, E::Detached, 0, false));
    addRow("load/unplug and replug", device(Load, Replug, 0, 0, E::Detached));
    addRow("load/keyboard plugged", device(Load, OtherDevice, 0, 0, E::Detached, 0, false));
    addRow("load/window closed", device(Load, CloseWindow, 0, 0, E::Closed, 0, false));

    addRow("erase/no reply", device(Erase, NoReply, 0, 0, E::NoReply));
    addRow("erase/late reply", device(Erase, LateReply, 0, late, E::NoReply));
    addRow("erase/slow reply in time", device(Erase, SlowReply, 0, slow, E::Verified));
    addRow("erase/info code", device(Erase, WrongCode, 0, 0x80, E::NoReply));
    addRow("erase/unknown code", device(Erase, WrongCode, 0, 0x7F, E::NoReply));
    addRow("erase/empty payload", device(Erase, ShortPayload, 0, 0, E::NoReply));
    addRow("erase/code only", device(Erase, ShortPayload, 0, 1, E::Verified));
    addRow("erase/write failure 5", device(Erase, WriteFailure, 0, 5, E::WriteError));
    addRow("erase/write failure 19", device(Erase, WriteFailure, 0, 19, E::WriteError));
    addRow("erase/write failure 32", device(Erase, WriteFailure, 0, 32, E::WriteError));
    addRow("erase/write failure 110", device(Erase, WriteFailure, 0, 110, E::WriteError));
    addRow("erase/unplug", device(Erase, Unplug, 0, 0, E::Detached, 0, false));
    addRow("erase/unplug and replug", device(Erase, Replug, 0, replug, E::Detached));
    addRow("erase/keyboard plugged", device(Erase, OtherDevice, 0, 0, E::Detached, 0, false));
    addRow("erase/window closed", device(Erase, CloseWindow, 0, 0, E::Closed, 0, false));
    addRow("erase/answered, then gone", device(Erase, AnsweredThenGone, 0, 0, E::Detached, 0, false));
    // Found by fuzz_programming_run: the run went on to write from the image the close freed.
    addRow("erase/answered, then closed", device(Erase, AnsweredThenClosed, 0, 0, E::Closed, 0, false));

    addRow("write/no reply to the first", device(Write, NoReply, 0, 0, E::NoReply));
    addRow("write/no reply", device(Write, NoReply, 2, 0, E::NoReply));
    addRow("write/no reply to the last", device(Write, NoReply, 4, 0, E::NoReply));
    addRow("write/late reply", device(Write, LateReply, 2, late, E::NoReply));
    addRow("write/slow reply in time", device(Write, SlowReply, 2, slow, E::Verified));
    addRow("write/read code", device(Write, WrongCode, 2, 0x83, E::NoReply));
    addRow("write/info code", device(Write, WrongCode, 2, 0x80, E::NoReply));
    addRow("write/empty payload", device(Write, ShortPayload, 2, 0, E::NoReply));
    addRow("write/code only", device(Write, ShortPayload, 2, 1, E::Verified));
    addRow("write/write failure 5", device(Write, WriteFailure, 2, 5, E::WriteError));
    addRow("write/write failure 19", device(Write, WriteFailure, 2, 19, E::WriteError));
    addRow("write/write failure 32", device(Write, WriteFailure, 2, 32, E::WriteError));
    addRow("write/write failure 110", device(Write, WriteFailure, 2, 110, E::WriteError));
    addRow("write/write failure on the last", device(Write, WriteFailure, 4, 5, E::WriteError));
    addRow("write/unplug", device(Write, Unplug, 2, 0, E::Detached, 0, false));
    addRow("write/unplug at the last", device(Write, Unplug, 4, 0, E::Detached, 0, false));
    addRow("write/unplug and replug", device(Write, Replug, 2, replug, E::Detached));
    addRow("write/keyboard plugged", device(Write, OtherDevice, 2, 0, E::Detached, 0, false));
    addRow("write/window closed", device(Write, CloseWindow, 2, 0, E::Closed, 0, false));
    addRow("write/last answered, then gone",
           device(Write, AnsweredThenGone, 4, 0, E::Detached, 0, false));
    addRow("write/last answered, then closed",
           device(Write, AnsweredThenClosed, 4, 0, E::Closed, 0, false));

    addRow("read/no reply to the first", device(Read, NoReply, 0, 0, E::NoReply));
    addRow("read/no reply", device(Read, NoReply, 3, 0, E::NoReply));
    addRow("read/no reply to the last", device(Read, NoReply, 6, 0, E::NoReply));
    addRow("read/late reply", device(Read, LateReply, 3, late, E::NoReply));
    addRow("read/slow reply in time", device(Read, SlowReply, 3, slow, E::Verified));
    addRow("read/write code", device(Read, WrongCode, 3, 0x82, E::NoReply));
    addRow("read/empty payload", device(Read, ShortPayload, 3, 0, E::NoReply));
    // A short read reply is answered, and the bytes it left out count as read zeros.
    addRow("read/code only", device(Read, ShortPayload, 3, 1, E::Verified, 60));
    addRow("read/ten data bytes", device(Read, ShortPayload, 3, 14, E::Verified, 50));
    addRow("read/no data bytes, last", device(Read, ShortPayload, 6, 4, E::Verified, 10));
    addRow("read/code only, before ImageStart", device(Read, ShortPayload, 1, 1, E::Verified, 0));
    addRow("read/1 byte corrupted", device(Read, CorruptData, 3, 1, E::Verified, 1));
    addRow("read/3 bytes corrupted", device(Read, CorruptData, 3, 3, E::Verified, 3));
    addRow("read/60 bytes corrupted", device(Read, CorruptData, 3, 60, E::Verified, 60));
    // Read 1 brings positions 60..119, read 2 starts at 120 = ImageStart: the edges of the
    // compared range.
    addRow("read/corrupted up to ImageStart", device(Read, CorruptData, 1, 60, E::Verified, 0));
    addRow("read/first compared byte corrupted", device(Read, CorruptData, 2, 1, E::Verified, 1));
    addRow("read/last corrupted", device(Read, CorruptData, 6, 60, E::Verified, 10));
    addRow("read/write failure 5", device(Read, WriteFailure, 3, 5, E::WriteError));
    addRow("read/write failure 19", device(Read, WriteFailure, 3, 19, E::WriteError));
    addRow("read/write failure 32", device(Read, WriteFailure, 3, 32, E::WriteError));
    addRow("read/write failure 110", device(Read, WriteFailure, 3, 110, E::WriteError));
    addRow("read/unplug", device(Read, Unplug, 3, 0, E::Detached, 0, false));
    addRow("read/unplug at the last", device(Read, Unplug, 6, 0, E::Detached, 0, false));
    addRow("read/unplug and replug", device(Read, Replug, 3, replug, E::Detached));
    addRow("read/keyboard plugged", device(Read, OtherDevice, 3, 0, E::Detached, 0, false));
    addRow("read/window closed", device(Read, CloseWindow, 3, 0, E::Closed, 0, false));
    addRow("read/answered, then gone", device(Read, AnsweredThenGone, 3, 0, E::Detached, 0, false));
    // Its data left with the device's buffer: no verification may rest on the zeros left.
    addRow("read/last answered, then gone",
           device(Read, AnsweredThenGone, 6, 0, E::Detached, 0, false));
    // Nothing is left to compare once the window let go of the arrays: no result either.
    addRow("read/last answered, then closed",
           device(Read, AnsweredThenClosed, 6, 0, E::Closed, 0, false));

    // Everything was read: the comparison needs no device and its result stands.
    addRow("verify/unplug", device(Verify, Unplug, 0, 0, E::Verified, 0, false));
    addRow("verify/unplug and replug", device(Verify, Replug, 0, 0, E::Verified));
    addRow("verify/keyboard plugged", device(Verify, OtherDevice, 0, 0, E::Verified, 0, false));
    addRow("verify/window closed", device(Verify, CloseWindow, 0, 0, E::Closed, 0, false));

    addRow("file/missing", file(FileFault::Missing, E::ErrorReport, "File not found."));
    addRow("file/no read permission",
           file(FileFault::NoPermission, E::ErrorReport, "File access denied."));
    addRow("file/a folder", file(FileFault::Folder, E::ErrorReport, "I/O error 21."));
    addRow("file/empty", file(FileFault::Empty, E::Refused, kNothingToWrite));
    addRow("file/too large, sparse", file(FileFault::TooLarge, E::Refused, kTooLarge));
    addRow("file/read fails part-way", file(FileFault::FailsPartWay, E::ErrorReport, "I/O error 5."));
    addRow("file/ends before its size",
           file(FileFault::EndsEarly, E::ErrorReport, "Read beyond end of file."));
}

void FaultMatrix::run()
{
    QFETCH(Row, row);
    const QByteArray image = matrixImage();
    const std::chrono::milliseconds timeout = heldOpenByEvent(row) ? 5000ms : TestRig::kShortTimeout;

    std::shared_ptr<VirtualDevice> bootloader;
    std::shared_ptr<VirtualDevice> other;
    std::function<void()> loadAction;
    std::uint64_t bytesRead = 0;

    TestRig rig(timeout, faultyLoader(row.file, loadAction, bytesRead));

    // The device event of this row, played while the program is between two units of work
    // (loading, verifying) or inside a wait (the other phases).
    auto act = [&] {
        switch (row.act) {
        case Act::Unplug:
            rig.backend.unplug(bootloader);
            break;
        case Act::Replug:
            rig.backend.unplug(bootloader);
            QCoreApplication::processEvents();
            rig.backend.replug(*bootloader);
            break;
        case Act::OtherDevice:
            other = rig.backend.plug(keyboard());
            break;
        case Act::CloseWindow:
            rig.form->close();
            break;
        case Act::AnsweredThenGone:
        case Act::AnsweredThenClosed: {
            // The reply the device would have sent, handed over through its own input path.
            BootloaderCore::Payload reply(protocol::kPayloadSize, 0);
            reply[protocol::in::Code] = std::uint8_t(commandOf(row.phase));
            if (row.phase == Phase::Read) {
                const auto flash = bootloader->flash();
                const std::size_t offset = std::size_t(row.index) * protocol::kMaxChunk;
                const std::size_t count =
                    std::min<std::size_t>(protocol::kMaxChunk, kReadLength - offset);
                std::copy_n(flash.begin() + std::ptrdiff_t(offset), count,
                            reply.begin() + protocol::in::ReadData);
            }
            const ReplyFlag flag = row.phase == Phase::Erase   ? ReplyFlag::Erase
                                   : row.phase == Phase::Write ? ReplyFlag::Write
                                                               : ReplyFlag::Read;
            bootloader->sendInput(reply);
            QVERIFY(QTest::qWaitFor([&] { return rig.form->link().flag(flag) == 1; }, 5000));
            if (row.act == Act::AnsweredThenClosed) {
                rig.form->close();
            } else {
                rig.backend.unplug(bootloader);
                QCoreApplication::processEvents();
            }
            break;
        }
        default:
            break;
        }
    };
    auto actBetweenUnits = [&] {
        act();
        QCoreApplication::processEvents();
    };

    // Device faults, armed before the first report they can hit.
    auto arm = [&] {
        if (row.phase == Phase::Load || row.phase == Phase::Verify || row.act == Act::None)
            return;
        Fault f;
        f.command = commandOf(row.phase);
        f.skip = row.index;
        f.value = row.value;
        switch (row.act) {
        case Act::NoReply:
        case Act::OtherDevice:
        case Act::CloseWindow:
        case Act::AnsweredThenGone:
        case Act::AnsweredThenClosed:
            f.kind = Fault::Kind::NoReply; // the wait stays open until the event ends it
            break;
        case Act::LateReply:
        case Act::SlowReply:
            f.kind = Fault::Kind::LateReply;
            break;
        case Act::WrongCode:
            f.kind = Fault::Kind::WrongCode;
            break;
        case Act::ShortPayload:
            f.kind = Fault::Kind::ShortPayload;
            break;
        case Act::CorruptData:
            f.kind = Fault::Kind::CorruptData;
            break;
        case Act::WriteFailure:
            f.kind = Fault::Kind::WriteFailure;
            break;
        case Act::Unplug:
            f.kind = Fault::Kind::Unplug;
            break;
        case Act::Replug:
            f.kind = Fault::Kind::UnplugAndReplug;
            break;
        case Act::None:
            return;
        }
        bootloader->addFault(f);
    };

    bootloader = rig.backend.plug(TestRig::bootloader(kImageStart, kReadLength, kVerifyEnd));
    std::unique_ptr<WhenDeviceReceives> event;
    auto watchForEvent = [&] {
        if (playedInsideWait(row))
            event = std::make_unique<WhenDeviceReceives>(*bootloader, commandOf(row.phase),
                                                         row.index + 1, act);
    };
    if (row.phase == Phase::Info) {
        arm();
        watchForEvent();
        // The info exchange ends answered, timed out, failed or released; a late reply or a
        // replugged device is waited for as the row expects.
        QVERIFY(QTest::qWaitFor([&] { return bootloader->openCount() >= 1; }, 5000));
        const bool settled = QTest::qWaitFor(
            [&] {
                if (!rig.form->isVisible())
                    return true;
                const bool attached = rig.form->link().attached();
                return attached == row.attachedAfter &&
                       rig.form->programButton()->isEnabled() == attached &&
                       (row.ending != Ending::Verified || rig.form->link().FlagInfo() == 1);
            },
            5000);
        QVERIFY(settled);
        rig.settle(20);
    } else {
        QVERIFY(QTest::qWaitFor(
            [&] { return rig.form->link().attached() && rig.buttonsEnabled(); }, 5000));
        QCOMPARE(rig.form->link().FlagInfo(), std::uint8_t(1));
        arm();
        watchForEvent();
    }

    // The image the user chooses.
    QString path = rig.dir.filePath(QStringLiteral("missing.upg"));
    switch (row.file) {
    case FileFault::Missing:
        break;
    case FileFault::Folder:
        path = rig.dir.path();
        break;
    case FileFault::Empty:
        path = rig.writeFile(QStringLiteral("empty.upg"), {});
        break;
    case FileFault::TooLarge: {
        path = rig.dir.filePath(QStringLiteral("huge.upg"));
        QFile huge(path);
        QVERIFY(huge.open(QIODevice::WriteOnly));
        QVERIFY(huge.resize(qint64(4) << 30)); // 4 GiB of holes: nothing to read in practice
        break;
    }
    default:
        path = rig.writeFile(QStringLiteral("image.upg"), image);
        break;
    }
    rig.dialogs.choose(path);
    if (row.phase == Phase::Load && row.act != Act::None)
        loadAction = actBetweenUnits;

    bool verifyActed = false;
    if (row.phase == Phase::Verify) {
        QObject::connect(rig.form->progressBar(), &QProgressBar::valueChanged, rig.form.get(),
                         [&](int value) {
                             const QStringList log = rig.log();
                             if (verifyActed || value == 0 || log.isEmpty() ||
                                 !log.back().startsWith(kVerifyStep))
                                 return;
                             verifyActed = true;
                             if (row.act == Act::CloseWindow)
                                 act(); // the loop's own check right after must see it
                             else
                                 actBetweenUnits();
                         });
    }

    // The click, as the user would make it: only on an enabled button.
    RunView view;
    view.values = {rig.form->link().ImageStart(), rig.form->link().ReadLength(),
                   rig.form->link().VerifyEnd()};
    const std::size_t sentBefore = bootloader->received().size();
    const bool clickable = rig.form->isVisible() && rig.form->programButton()->isEnabled();
    QCOMPARE(clickable, row.ending != Ending::NotRun);
    if (clickable)
        rig.form->programButton()->click();

    const auto all = bootloader->received();
    view.reports.assign(all.begin() + qsizetype(sentBefore), all.end());
    view.flash = bootloader->flash();
    view.log = rig.log();
    if (row.file == FileFault::None)
        view.image = image;

    // Buttons follow the attachment at the end of the run, and again once things settle.
    const bool attachedAtEnd = rig.form->link().attached();
    QCOMPARE(rig.form->programButton()->isEnabled(), attachedAtEnd);
    QCOMPARE(rig.form->eraseButton()->isEnabled(), attachedAtEnd);
    QVERIFY(!rig.form->operationRunning());

    int settleMs = 30;
    if (row.act == Act::LateReply)
        settleMs = row.value + 100;
    if (row.act == Act::Replug)
        settleMs = row.value + 2 * int(timeout.count()) + 100;
    rig.settle(settleMs);
    const auto later = bootloader->received();
    for (std::size_t i = all.size(); i < later.size(); ++i)
        QCOMPARE(int(later[i][protocol::out::Command]), int(CommandCode::CMD_Info));
    QCOMPARE(rig.form->link().attached(), row.attachedAfter && rig.form->isVisible());
    QCOMPARE(rig.form->programButton()->isEnabled(), rig.form->link().attached());
    QCOMPARE(rig.form->eraseButton()->isEnabled(), rig.form->link().attached());
    if (event)
        QVERIFY(event->fired);
    if (row.phase == Phase::Verify)
        QVERIFY(verifyActed);

    // The rules every run keeps.
    const QStringList broken = checkReports(view);
    QVERIFY2(broken.isEmpty(), qPrintable(broken.join(u'\n')));
    QCOMPARE(bootloader->outOfRangeWrites(), std::size_t(0));

    const QStringList& log = view.log;
    const int sentOfPhase = countCommand(view.reports, commandOf(row.phase));
    auto lastReportIsTheHitOne = [&] {
        QVERIFY(!view.reports.empty());
        QCOMPARE(int(view.reports.back()[protocol::out::Command]), int(commandOf(row.phase)));
        QCOMPARE(sentOfPhase, row.index + 1);
    };
    auto nothingSent = [&] {
        QCOMPARE(countCommand(view.reports, CommandCode::CMD_Erase), 0);
        QCOMPARE(countCommand(view.reports, CommandCode::CMD_Write), 0);
        QCOMPARE(countCommand(view.reports, CommandCode::CMD_Read), 0);
    };

    switch (row.ending) {
    case Ending::Verified: {
        QCOMPARE(log.back(), kEnd);
        QCOMPARE(reportedErrors(log), std::optional<std::int64_t>(row.errors));
        QVERIFY(log[log.size() - 2].endsWith(
            row.errors == 0 ? kGood : kBadPrefix + QString::number(row.errors)));
        // What the read replies delivered, worked out from the device's memory and the fault.
        Delivered delivered = honestReadBack(view);
        if (row.phase == Phase::Read && (row.act == Act::ShortPayload || row.act == Act::CorruptData)) {
            const std::size_t offset = std::size_t(row.index) * protocol::kMaxChunk;
            const std::size_t count =
                std::min<std::size_t>(protocol::kMaxChunk, kReadLength - offset);
            for (std::size_t k = 0; k < count && offset + k < delivered.size(); ++k) {
                if (row.act == Act::CorruptData && int(k) < row.value)
                    *delivered[offset + k] ^= 0xFF;
                if (row.act == Act::ShortPayload && int(k + protocol::in::ReadData) >= row.value)
                    delivered[offset + k].reset();
            }
        }
        const QStringList wrong = checkVerification(view, delivered);
        QVERIFY2(wrong.isEmpty(), qPrintable(wrong.join(u'\n')));
        // The device holds the image from where its values say writing starts.
        const auto flash = bootloader->flash();
        const std::size_t at = bootloader->config().info.ImageStart;
        const std::size_t from = view.values.ImageStart;
        QCOMPARE(QByteArray(reinterpret_cast<const char*>(flash.data() + at),
                            qsizetype(image.size() - from)),
                 image.mid(qsizetype(from)));
        QVERIFY(checkClosing(log).isEmpty());
        break;
    }
    case Ending::NoReply:
        QCOMPARE(log.back(), kAborted);
        QCOMPARE(log[log.size() - 2], stepOf(row.phase) + kNoReply);
        lastReportIsTheHitOne();
        break;
    case Ending::WriteError:
        QCOMPARE(log.back(), kAborted);
        QCOMPARE(log[log.size() - 2], writeErrorLine(row.value));
        // The failed report never reached the device, and nothing came after it.
        QCOMPARE(sentOfPhase, row.index);
        if (row.index > 0)
            QCOMPARE(int(view.reports.back()[protocol::out::Command]), int(commandOf(row.phase)));
        break;
    case Ending::Detached:
        QCOMPARE(log.back(), kAborted);
        QCOMPARE(log[log.size() - 2], kDetached);
        if (row.phase == Phase::Load)
            nothingSent();
        else
            lastReportIsTheHitOne();
        break;
    case Ending::Closed:
        QVERIFY(!rig.form->isVisible());
        QVERIFY(rig.form->programming().imageSize() == 0);
        QVERIFY(rig.dialogs.messageBoxes.isEmpty());
        if (row.phase == Phase::Load) {
            // Loading stopped at the close, without a word after it.
            QCOMPARE(log.back(), kLoadStep);
            nothingSent();
        } else {
            QCOMPARE(log.back(), stepOf(row.phase));
            if (row.phase != Phase::Verify)
                lastReportIsTheHitOne();
        }
        break;
    case Ending::NoBootloader:
        QCOMPARE(log, QStringList({kNoBootloader, kEnd}));
        nothingSent();
        break;
    case Ending::Refused:
        QCOMPARE(log.back(), kAborted);
        QCOMPARE(log[log.size() - 2], row.text);
        nothingSent();
        if (row.file == FileFault::TooLarge)
            QCOMPARE(bytesRead, std::uint64_t(0));
        if (row.file == FileFault::Empty)
            QCOMPARE(rig.dialogs.messageBoxes.size(), 1);
        break;
    case Ending::ErrorReport:
        QCOMPARE(rig.dialogs.messageBoxes.size(), 1);
        QCOMPARE(rig.dialogs.messageBoxes.back().text, row.text);
        QVERIFY(log.back() != kAborted && log.back() != kEnd);
        // A file that opened has its step line ended before the report; one that did not, none.
        QCOMPARE(log.back(), row.file == FileFault::FailsPartWay || row.file == FileFault::EndsEarly
                                 ? kLoadStep + kDone
                                 : QString());
        nothingSent();
        break;
    case Ending::NotRun:
        nothingSent();
        break;
    }
}

QTEST_MAIN(FaultMatrix)
#include "test_fault_matrix.moc"
