// SPDX-FileCopyrightText: 2026 ZELMORA BootLoader developers
// SPDX-License-Identifier: Apache-2.0

// The program button end to end: the real window offscreen over the virtual bootloader. What
// the device received (its record of reports) and what it holds (its flash) are the evidence;
// the status log is what the user sees.

#include "Protocol.h"
#include "SystemError.h"
#include "TestRig.h"

#include <QElapsedTimer>
#include <QFile>
#include <QTimer>

#include <algorithm>
#include <cerrno>
#include <functional>

using protocol::CommandCode;

namespace {

// Runs the window's programming sequence against a virtual device and compares the status log, the
// decoded reports and the device's flash with expected values. A test attaches a device with a
// chosen ImageStart, ReadLength and VerifyEnd, adds a fault or a log hook where needed, then
// starts the run through program(). Expected log lines are built from the step and result
// constants below, while sentTo() and the helpers on top of it reduce the device's record to short
// strings. Faults and hooks must be in place before the click, because the run is over when
// program() returns.
QString padded(const char* label, int blanks)
{
    return QString::fromUtf8(label) + QString(blanks, u' ');
}

// The trailing blanks are part of the expected text, because lines are compared whole. A step's
// result is appended to the same line, so a finished step reads kLoadStep + kDone, while a running
// one equals the bare constant. WhenLogShows depends on that difference.
const QString kLoadStep = padded("Wczytywanie pliku...", 8);
const QString kEraseStep = padded("Kasowanie pamięci...", 7);
const QString kWriteStep = padded("Programowanie...", 13);
const QString kReadStep = padded("Odczyt...", 26);
const QString kVerifyStep = padded("Weryfikacja...", 18);
const QString kDone = QStringLiteral("Zakończono.");
const QString kGood = QStringLiteral("Weryfikacja poprawna.");
const QString kEnd = QStringLiteral("KONIEC.");
const QString kAborted = QStringLiteral("PRZERWANO.");
// Appended to the line of the step that was waiting, unlike kDetached, which stands on a line of
// its own.
const QString kNoReply = QStringLiteral("Brak odpowiedzi urządzenia.");
const QString kDetached = QStringLiteral("Urządzenie zostało odłączone.");
const QString kNoBootloader =
    QStringLiteral("Brak bootloadera.Urządzenie niepodłączone lub nie działa.");
const QString kNothingToWrite = QStringLiteral("Brak danych do zapisu.");
const QString kTooLarge = QStringLiteral("Plik jest za duży dla bootloadera.");
const QString kBadReadLength = QStringLiteral("Nieprawidłowa długość odczytu bootloadera.");

QString badVerify(int errors)
{
    // The tests use the number to work out which positions were compared, so it has to be exact.
    return QStringLiteral("Weryfikacja nieporawna! Ilosc błedów: %1").arg(errors);
}

QString writeErrorLine(int error)
{
    // The number in brackets is upper-case hexadecimal without a prefix: error 110 would show as
    // 6E.
    return QStringLiteral("Błąd zapisu do USB: %1 (%2)")
        .arg(trimmedSystemErrorText(error), QString::number(error, 16).toUpper());
}

// One report as the device received it.
struct Sent
{
    // Kept as the raw byte, so that a code outside CommandCode survives to commandTrail(), which
    // shows it as a question mark.
    std::uint8_t command = 0;
    // Counted from ImageStart in a write but from the start of the image in a read. With
    // ImageStart 2048 the first write has offset 0 and carries image byte 2048, while a read at
    // offset 0 asks for image byte 0.
    int offset = 0;
    // Data bytes carried by a write, or bytes asked for by a read.
    int count = 0;
    QByteArray data;         // write data
    bool zeroPadded = false; // report ID 0 and every byte after the used ones 0
};

QList<Sent> sentTo(const VirtualDevice& device)
{
    QList<Sent> list;
    for (const protocol::Report& report : device.received()) {
        const protocol::Request request = protocol::parseRequest(report);
        Sent sent;
        sent.command = request.command;
        sent.offset = request.offset;
        sent.count = request.count;
        // Info and erase reports use nothing beyond the command byte, so this start value holds
        // for them; the branches below extend it for writes and reads.
        std::size_t used = protocol::out::Command + 1;
        if (request.command == std::uint8_t(CommandCode::CMD_Write)) {
            sent.data = QByteArray(reinterpret_cast<const char*>(request.data.data()),
                                   qsizetype(request.data.size()));
            // A write uses its header plus the data bytes, so a final chunk of 10 must be followed
            // by zeros up to the end of the report.
            used = protocol::out::Data + request.count;
        } else if (request.command == std::uint8_t(CommandCode::CMD_Read)) {
            used = protocol::out::Count + 1;
        }
        // The std::min keeps the start of the range inside the report even if a count claims more
        // data than fits; without it the iterator would pass the end.
        sent.zeroPadded = report[protocol::out::ReportId] == 0 &&
                          std::all_of(report.begin() + std::min(used, report.size()), report.end(),
                                      [](std::uint8_t b) { return b == 0; });
        list.push_back(sent);
    }
    return list;
}

// The order of commands the device saw: I(nfo) E(rase) W(rite) R(ead).
QString commandTrail(const VirtualDevice& device)
{
    QString trail;
    for (const Sent& sent : sentTo(device)) {
        // An unexpected command becomes a question mark instead of being dropped, so a stray
        // report makes the comparison of trails fail.
        switch (CommandCode(sent.command)) {
        case CommandCode::CMD_Info: trail += u'I'; break;
        case CommandCode::CMD_Erase: trail += u'E'; break;
        case CommandCode::CMD_Write: trail += u'W'; break;
        case CommandCode::CMD_Read: trail += u'R'; break;
        default: trail += u'?'; break;
        }
    }
    return trail;
}

QList<Sent> only(const QList<Sent>& all, CommandCode code)
{
    // Keeps the order of arrival, which the offset checks rely on.
    QList<Sent> list;
    for (const Sent& sent : all)
        if (sent.command == std::uint8_t(code))
            list.push_back(sent);
    return list;
}

// "offset+count" of each report, blank separated.
QString chunks(const QList<Sent>& reports)
{
    // Offsets 0, 60 and 120 with counts 60, 60 and 10 give "0+60 60+60 120+10". An empty list
    // gives an empty string.
    QStringList parts;
    for (const Sent& sent : reports)
        parts << QStringLiteral("%1+%2").arg(sent.offset).arg(sent.count);
    return parts.join(u' ');
}

QByteArray bytes(const std::vector<std::uint8_t>& v)
{
    // Copies the data, so the result stays valid when the vector changes, and can be compared with
    // an image directly.
    return QByteArray(reinterpret_cast<const char*>(v.data()), qsizetype(v.size()));
}

// An info reply the device sends without being asked.
std::vector<std::uint8_t> infoPayload(protocol::InfoValues info)
{
    std::vector<std::uint8_t> p(protocol::kPayloadSize, 0);
    // Stores the low 24 bits, lowest byte first: 2048 becomes 00 08 00. Higher bits are dropped,
    // so 0xFFFFFF is the largest value that can be sent.
    auto put = [&](std::size_t at, std::uint32_t v) {
        p[at] = v & 0xFF;
        p[at + 1] = (v >> 8) & 0xFF;
        p[at + 2] = (v >> 16) & 0xFF;
    };
    p[protocol::in::Code] = std::uint8_t(CommandCode::CMD_Info);
    put(protocol::in::ImageStart, info.ImageStart);
    put(protocol::in::ReadLength, info.ReadLength);
    put(protocol::in::VerifyEnd, info.VerifyEnd);
    return p;
}

// Runs `action` once, at the moment `line` becomes the last line of the status log (that is,
// right before the step's first report goes out).
class WhenLogShows
{
public:
    WhenLogShows(TestRig& rig, QString line, std::function<void()> action)
    {
        StatusLog& log = rig.form->statusLog();
        // The lambda keeps a pointer to this object, so the connection must not outlive it. The
        // destructor cuts it, and that needs a hook declared after its rig, so that the hook is
        // destroyed first.
        connection_ = QObject::connect(&log, &StatusLog::changed, &log,
                                       [this, &log, line = std::move(line),
                                        action = std::move(action)] {
                                           // The whole line must match, so the hook stays quiet
                                           // once a result has been appended to the step.
                                           if (fired_ || log.lastLine() != line)
                                               return;
                                           // Set before the action runs, so that a log change
                                           // caused by the action itself cannot start it a second
                                           // time.
                                           fired_ = true;
                                           action();
                                       });
    }
    ~WhenLogShows() { QObject::disconnect(connection_); }
    bool fired() const { return fired_; }

private:
    QMetaObject::Connection connection_;
    bool fired_ = false;
};

// Chooses a file with `image` in the open dialog and clicks the program button; the run has
// ended when this returns.
void program(TestRig& rig, const QByteArray& image)
{
    // The choice has to be queued first, because the click opens the dialog and goes through the
    // whole run before it returns. If the run is refused before the dialog opens, the choice stays
    // unused.
    rig.dialogs.choose(rig.writeFile(QStringLiteral("image.upg"), image));
    rig.form->programButton()->click();
}

} // namespace

// Qt Test calls the private slots in the order of declaration. A slot ending in _data fills the
// table for the slot of the same name, which is then called once per row and builds a new TestRig
// each time, so no device state passes between rows.
class TestProgramming : public QObject
{
    Q_OBJECT
private slots:
    void fullRunLeavesTheLogTableAndTheImageInFlash();
    void writeReportsCarryTheImageFromImageStart_data();
    void writeReportsCarryTheImageFromImageStart();
    void readBackStopsAtReadLengthOrImageEnd_data();
    void readBackStopsAtReadLengthOrImageEnd();
    void verificationRange_data();
    void verificationRange();
    void verificationCountsBytesAlteredOnTheDevice();
    void refusalsSendNothingAfterTheInfoReport_data();
    void refusalsSendNothingAfterTheInfoReport();
    void refusesWhenNoBootloaderAnswered();
    void cancelKeepsTheResetLog();
    void failedExchangeEndsTheRun_data();
    void failedExchangeEndsTheRun();
    void largestImageIsWrittenCompletely();
    void largestImageIsReadBackAndVerifiedCompletely();
    void closingTheWindowEndsTheRunAtOnce_data();
    void closingTheWindowEndsTheRunAtOnce();
    void buttonsStayDisabledWhileRunning();
    void deviceReplacedWhileChoosingTheFileGetsNothing();
    void deviceValuesStayThoseTheRunWasCheckedWith();
};

void TestProgramming::fullRunLeavesTheLogTableAndTheImageInFlash()
{
    TestRig rig;
    // The arguments are ImageStart, ReadLength and VerifyEnd. With both ends at 3048, the image's
    // length, the whole image is read back and compared from 2048 on.
    auto device = rig.attachBootloader(TestRig::bootloader(2048, 3048, 3048));
    const QByteArray image = patternImage(2048 + 1000);
    // The bar is back at 0 when the run ends, so its movement can only be proved by recording the
    // highest value on the way.
    int highestBar = 0;
    QObject::connect(rig.form->progressBar(), &QProgressBar::valueChanged, rig.form.get(),
                     [&](int value) { highestBar = std::max(highestBar, value); });

    program(rig, image);

    // The indices matter to the other tests: 0 is the device line, 1 the empty line, 2 load, 3
    // erase, 4 write, 5 read, 6 verify and 7 the end. Hence mid(5) elsewhere starts at the read
    // step and mid(6) at the verify step.
    const QStringList expected{rig.form->link().deviceLine(),
                               QString(),
                               kLoadStep + kDone,
                               kEraseStep + kDone,
                               kWriteStep + kDone,
                               kReadStep + kDone,
                               kVerifyStep + kGood,
                               kEnd};
    QCOMPARE(rig.log(), expected);
    QVERIFY(rig.form->link().deviceLine().startsWith(QStringLiteral("Wykryto BootLoader wersja ")));

    // The part before ImageStart is carried in the file but never written.
    const QByteArray flash = bytes(device->flash());
    QCOMPARE(flash.mid(2048, 1000), image.mid(2048));
    // Everything below ImageStart still holds the erased value 0xFF, so the first 2048 file bytes
    // did not reach the flash.
    QCOMPARE(flash.left(2048), QByteArray(2048, char(0xFF)));
    QCOMPARE(device->outOfRangeWrites(), std::size_t(0));
    // The 1000 bytes after ImageStart need 17 writes of up to 60 bytes, the last carrying 40.
    // Reading starts at 0 instead, so 3048 bytes need 51 reads.
    QCOMPARE(commandTrail(*device),
             QStringLiteral("IE") + QString(17, u'W') + QString(51, u'R'));

    QVERIFY(highestBar > 0);
    QCOMPARE(rig.form->progressBar()->value(), 0);
    QVERIFY(rig.form->progressBar()->isVisible());
    QVERIFY(rig.buttonsEnabled());
    QVERIFY(rig.dialogs.messageBoxes.isEmpty());
    // The read-back copy lives only inside the session's run: the window keeps none.
}

void TestProgramming::writeReportsCarryTheImageFromImageStart_data()
{
    QTest::addColumn<int>("imageStart");
    QTest::addColumn<int>("imageSize");
    QTest::addColumn<QString>("writes");
    // 130 bytes remain after ImageStart, giving two full reports and one of 10. The offsets
    // restart at 0 there and do not include the 2048.
    QTest::addRow("2048 + 130 bytes") << 2048 << 2048 + 130 << "0+60 60+60 120+10";
    // An exact multiple of 60 must not be followed by an empty report.
    QTest::addRow("exactly 120 bytes to write") << 2048 << 2048 + 120 << "0+60 60+60";
    QTest::addRow("ImageStart 0, 61 bytes") << 0 << 61 << "0+60 60+1";
    QTest::addRow("one byte to write") << 100 << 101 << "0+1";
}

void TestProgramming::writeReportsCarryTheImageFromImageStart()
{
    QFETCH(int, imageStart);
    QFETCH(int, imageSize);
    QFETCH(QString, writes);
    TestRig rig;
    // ReadLength and VerifyEnd both equal the image's size, so a byte written wrongly would also
    // show up in the verification line.
    auto device = rig.attachBootloader(TestRig::bootloader(imageStart, imageSize, imageSize));
    const QByteArray image = patternImage(imageSize, 7);

    program(rig, image);

    const QList<Sent> written = only(sentTo(*device), CommandCode::CMD_Write);
    QCOMPARE(chunks(written), writes);
    QByteArray carried;
    for (const Sent& sent : written) {
        QVERIFY(sent.zeroPadded);
        carried += sent.data;
    }
    // Joining the data in order of arrival shows that no byte is missing, repeated or out of
    // place, which the offsets and counts alone would not prove.
    QCOMPARE(carried, image.mid(imageStart));
    QCOMPARE(bytes(device->flash()).mid(imageStart, imageSize - imageStart), image.mid(imageStart));
    QCOMPARE(rig.log().mid(6), QStringList({kVerifyStep + kGood, kEnd}));
}

void TestProgramming::readBackStopsAtReadLengthOrImageEnd_data()
{
    QTest::addColumn<int>("imageStart");
    QTest::addColumn<int>("readLength");
    QTest::addColumn<QByteArray>("image");
    QTest::addColumn<QString>("reads");
    QTest::addColumn<QString>("result");

    // The third read starts at 120, inside the image, and asks for a full 60 because 180 is still
    // below ReadLength. It is not shortened to the 10 image bytes left, and no read starts at 180,
    // past the image's end.
    QTest::addRow("ReadLength 200, 130-byte image")
        << 0 << 200 << patternImage(130, 3) << "0+60 60+60 120+60" << kGood;
    // Reading stops at the image's end, so a ReadLength beyond the offset field is no matter.
    QTest::addRow("largest ReadLength, 130-byte image")
        << 0 << 0xFFFFFF << patternImage(130, 3) << "0+60 60+60 120+60" << kGood;
    // kMaxTransfer is 65,580, so the loop yields offsets 0 to 65,520, which is 1093 reads of 60
    // bytes.
    QStringList everyOffset;
    for (int offset = 0; offset < int(protocol::kMaxTransfer); offset += 60)
        everyOffset << QStringLiteral("%1+60").arg(offset);
    QTest::addRow("ReadLength 65,581, image as long as the offset field reaches")
        << 0 << 65581 << patternImage(protocol::kMaxTransfer, 3) << everyOffset.join(u' ')
        << kGood;

    // Positions from ReadLength on are never read back: every one of them counts as an error,
    // the zeros of the image as well as the rest.
    QByteArray image = patternImage(300, 4);
    // The zeros all lie at or beyond position 100, including the first and last unread ones. A
    // comparison against a zero-filled buffer would take them for matches and report fewer than
    // 200 errors.
    for (int at : {100, 150, 151, 222, 299})
        image[at] = 0;
    QTest::addRow("ReadLength 100, 300-byte image")
        << 0 << 100 << image << "0+60 60+40" << badVerify(200);
    // Only positions from ImageStart on are judged, so 150 to 299 count, 150 in all. The reads
    // still start at 0 and end at ReadLength, so they cover none of those positions.
    QTest::addRow("ReadLength 100, 300-byte image, ImageStart 150")
        << 150 << 100 << image << "0+60 60+40" << badVerify(150);
    // An image whose tail is erased-looking zeros: not a byte of it was compared.
    QByteArray zeroTail = patternImage(100, 5) + QByteArray(200, '\0');
    QTest::addRow("ReadLength 100, 300-byte image ending in 200 zeros")
        << 0 << 100 << zeroTail << "0+60 60+40" << badVerify(200);
}

void TestProgramming::readBackStopsAtReadLengthOrImageEnd()
{
    QFETCH(int, imageStart);
    QFETCH(int, readLength);
    QFETCH(QByteArray, image);
    QFETCH(QString, reads);
    QFETCH(QString, result);
    TestRig rig;
    auto device =
        rig.attachBootloader(TestRig::bootloader(imageStart, readLength, int(image.size())));

    program(rig, image);

    const QList<Sent> read = only(sentTo(*device), CommandCode::CMD_Read);
    // Comparing the chunks first also rules out an empty list, for which the all_of below would be
    // true.
    QCOMPARE(chunks(read), reads);
    QVERIFY(std::all_of(read.begin(), read.end(), [](const Sent& s) { return s.zeroPadded; }));
    QCOMPARE(rig.log().mid(5), QStringList({kReadStep + kDone, kVerifyStep + result, kEnd}));
    QVERIFY(rig.dialogs.messageBoxes.isEmpty());
}

void TestProgramming::verificationRange_data()
{
    // The device inverts `corrupt` bytes at the start of read report `corruptRead`; where the
    // errors are counted shows which positions were compared.
    QTest::addColumn<int>("imageStart");
    QTest::addColumn<int>("imageSize");
    QTest::addColumn<int>("verifyEnd");
    QTest::addColumn<int>("corruptRead");
    QTest::addColumn<int>("corrupt");
    QTest::addColumn<QString>("result");
    // Read 1 covers positions 60 to 119, so the altered bytes are 60, 61 and 62, all inside the
    // compared range.
    QTest::addRow("three differing bytes") << 0 << 130 << 130 << 1 << 3 << badVerify(3);
    // Read 2 starts at 120, so the ten bytes are 120 to 129, the last of the image. All ten count
    // although VerifyEnd is far higher.
    QTest::addRow("VerifyEnd beyond the image: up to the last byte")
        << 0 << 130 << 5000 << 2 << 10 << badVerify(10);
    // The same ten bytes are altered, but only 120 to 124 lie below VerifyEnd 125, so five are
    // counted.
    QTest::addRow("VerifyEnd inside the image: up to VerifyEnd - 1")
        << 0 << 130 << 125 << 2 << 10 << badVerify(5);
    // Read 0 alters positions 0 to 59, all below ImageStart 64.
    QTest::addRow("bytes before ImageStart are not compared")
        << 64 << 130 << 130 << 0 << 60 << kGood;
    // The range from 100 up to, but not including, 100 is empty, so the altered bytes from 120 on
    // go unnoticed.
    QTest::addRow("VerifyEnd - 1 below ImageStart") << 100 << 230 << 100 << 2 << 60 << kGood;
    // An end of 0 must give an empty range; VerifyEnd - 1 in unsigned arithmetic would wrap and
    // compare everything.
    QTest::addRow("VerifyEnd 0") << 0 << 130 << 0 << 1 << 60 << kGood;
}

void TestProgramming::verificationRange()
{
    QFETCH(int, imageStart);
    QFETCH(int, imageSize);
    QFETCH(int, verifyEnd);
    QFETCH(int, corruptRead);
    QFETCH(int, corrupt);
    QFETCH(QString, result);
    TestRig rig;
    auto device = rig.attachBootloader(TestRig::bootloader(imageStart, imageSize, verifyEnd));
    // The third value is the number of matching commands let through first, so it equals the
    // zero-based index of the read to alter.
    device->addFault({Fault::Kind::CorruptData, CommandCode::CMD_Read, corruptRead, corrupt});

    program(rig, patternImage(imageSize, 5));

    QCOMPARE(rig.log().mid(6), QStringList({kVerifyStep + result, kEnd}));
    QVERIFY(rig.dialogs.messageBoxes.isEmpty());
    QCOMPARE(rig.form->progressBar()->value(), 0);
}

void TestProgramming::verificationCountsBytesAlteredOnTheDevice()
{
    TestRig rig;
    auto device = rig.attachBootloader(TestRig::bootloader(64, 64 + 150, 64 + 150));
    // Between writing and reading back, three bytes in three different read reports change.
    WhenLogShows alter(rig, kReadStep, [&] {
        std::vector<std::uint8_t> flash = device->flash();
        // These are positions 69, 134 and 213, which fall into reads 1, 2 and 3. An XOR with a
        // nonzero value changes a byte whatever it held, so exactly three errors must be counted.
        for (std::size_t at : {64u + 5u, 64u + 70u, 64u + 149u})
            flash[at] ^= 0x5A;
        device->setFlash(flash);
    });

    program(rig, patternImage(64 + 150, 6));

    QVERIFY(alter.fired());
    QCOMPARE(rig.log().mid(6), QStringList({kVerifyStep + badVerify(3), kEnd}));
}

void TestProgramming::refusalsSendNothingAfterTheInfoReport_data()
{
    QTest::addColumn<int>("imageStart");
    QTest::addColumn<int>("readLength");
    QTest::addColumn<qint64>("fileSize");
    QTest::addColumn<int>("filterIndex");
    QTest::addColumn<QStringList>("loadLines"); // between DeviceLine and the refusal
    QTest::addColumn<QString>("refusal");
    QTest::addColumn<qint64>("loaded");

    const QString loadDone = kLoadStep + kDone;
    // With the second filter the file is not loaded, so no load line appears even though the file
    // has 100 bytes.
    QTest::addRow("nothing loaded (second filter)")
        << 0 << 100 << qint64(100) << 2 << QStringList{QString()} << kNothingToWrite << qint64(0);
    // No load step line is expected here: the done text stands where the other rows have an empty
    // line. This is also the one case that shows a message box.
    QTest::addRow("empty file") << 0 << 100 << qint64(0) << 1 << QStringList{kDone}
                                << kNothingToWrite << qint64(0);
    // Loading succeeds and all 2048 bytes are held, but none lies beyond ImageStart, so the
    // refusal comes after the load line.
    QTest::addRow("file as long as ImageStart")
        << 2048 << 100 << qint64(2048) << 1 << QStringList{QString(), loadDone}
        << kNothingToWrite << qint64(2048);
    QTest::addRow("file shorter than ImageStart")
        << 2048 << 100 << qint64(1000) << 1 << QStringList{QString(), loadDone}
        << kNothingToWrite << qint64(1000);
    // Refused from the file's size: not a byte is read.
    QTest::addRow("65,581 bytes from ImageStart")
        << 2048 << 100 << qint64(2048 + 65581) << 1 << QStringList{QString()} << kTooLarge
        << qint64(0);
    // 6 << 30 bytes is 6 GiB. The cast comes before the shift because the result does not fit in
    // an int.
    QTest::addRow("several GB (sparse)") << 2048 << 100 << (qint64(6) << 30) << 1
                                         << QStringList{QString()} << kTooLarge << qint64(0);
    // 65,581 bytes would be read back, one more than the offset field reaches.
    QTest::addRow("ReadLength 65,581, 65,581-byte image")
        << 1 << 65581 << qint64(65581) << 1 << QStringList{QString(), loadDone}
        << kBadReadLength << qint64(65581);
    // ImageStart 1 leaves 65,580 bytes to write, which is still allowed, so only the read-back
    // length can cause the refusal: reading starts at 0 and would need all 65,581 bytes.
    QTest::addRow("largest ReadLength, 65,581-byte image")
        << 1 << 0xFFFFFF << qint64(65581) << 1 << QStringList{QString(), loadDone}
        << kBadReadLength << qint64(65581);
}

void TestProgramming::refusalsSendNothingAfterTheInfoReport()
{
    QFETCH(int, imageStart);
    QFETCH(int, readLength);
    QFETCH(qint64, fileSize);
    QFETCH(int, filterIndex);
    QFETCH(QStringList, loadLines);
    QFETCH(QString, refusal);
    QFETCH(qint64, loaded);
    TestRig rig;
    auto device = rig.attachBootloader(TestRig::bootloader(imageStart, readLength, 65580));

    const QString path = rig.dir.filePath(QStringLiteral("image.upg"));
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    QVERIFY(file.resize(fileSize)); // zeros; a large one takes no disk space
    file.close();
    rig.dialogs.choose(path, filterIndex);
    rig.form->programButton()->click();

    const QStringList expected =
        QStringList{rig.form->link().deviceLine()} + loadLines + QStringList{refusal, kAborted};
    QCOMPARE(rig.log(), expected);
    // The single info report dates from attaching; a refused run must not get as far as the erase.
    QCOMPARE(commandTrail(*device), QStringLiteral("I"));
    QCOMPARE(bytes(device->flash()), QByteArray(qsizetype(device->flash().size()), char(0xFF)));
    QCOMPARE(qint64(rig.form->programming().imageSize()), loaded);
    QCOMPARE(rig.dialogs.messageBoxes.size(), fileSize == 0 ? 1 : 0);
    QVERIFY(rig.buttonsEnabled());
    QCOMPARE(rig.form->progressBar()->value(), 0); // not left full from loading
}

void TestProgramming::refusesWhenNoBootloaderAnswered()
{
    TestRig rig;
    auto device = rig.backend.plug(TestRig::bootloader(0, 100, 100));
    // The fault must be in place before the info request goes out, so the device is plugged in
    // directly here and the wait follows afterwards.
    device->addFault({Fault::Kind::NoReply, CommandCode::CMD_Info});
    // Being attached is not enough, because the link is attached while the info exchange is still
    // going on. The buttons coming back show that it has ended, here without an answer, which
    // leaves FlagInfo at 0.
    QVERIFY(QTest::qWaitFor([&] { return rig.form->link().attached() && rig.buttonsEnabled(); },
                            5000));
    QCOMPARE(rig.form->link().FlagInfo(), std::uint8_t(0));

    program(rig, patternImage(100));

    QCOMPARE(rig.log(), QStringList({kNoBootloader, kEnd}));
    // The refusal comes before the file dialog, so the choice queued by program() is never used.
    QVERIFY(rig.dialogs.opened.isEmpty());
    QCOMPARE(commandTrail(*device), QStringLiteral("I"));
    QVERIFY(rig.buttonsEnabled());
}

void TestProgramming::cancelKeepsTheResetLog()
{
    TestRig rig;
    auto device = rig.attachBootloader(TestRig::bootloader(0, 100, 100));
    // This line must be gone afterwards, which shows that the click resets the log before the
    // dialog is answered.
    rig.form->statusLog().append(QStringLiteral("an earlier line"));
    rig.dialogs.cancelNext();

    rig.form->programButton()->click();

    QCOMPARE(rig.log(), QStringList({rig.form->link().deviceLine(), QString()}));
    QCOMPARE(rig.dialogs.opened.size(), 1);
    QCOMPARE(commandTrail(*device), QStringLiteral("I"));
    QVERIFY(rig.buttonsEnabled());
}

void TestProgramming::failedExchangeEndsTheRun_data()
{
    // A 150-byte image from ImageStart 0: info, erase, three writes, three reads.
    const QString fullTrail = QStringLiteral("IEWWWRRR");
    struct Phase
    {
        const char* name;
        CommandCode command;
        // How many reports with this command succeed before the fault strikes: 2 selects the third
        // write or read.
        int skip;
        // For the last write this is 4, since I, E, W and W come before it.
        int index; // of the failing report in the full trail
        QString step;
        QStringList doneBefore;
    };
    const QString loadDone = kLoadStep + kDone;
    const QList<Phase> phases{
        {"erase", CommandCode::CMD_Erase, 0, 1, kEraseStep, {loadDone}},
        {"first write", CommandCode::CMD_Write, 0, 2, kWriteStep, {loadDone, kEraseStep + kDone}},
        {"last write", CommandCode::CMD_Write, 2, 4, kWriteStep, {loadDone, kEraseStep + kDone}},
        {"first read", CommandCode::CMD_Read, 0, 5, kReadStep,
         {loadDone, kEraseStep + kDone, kWriteStep + kDone}},
        {"last read", CommandCode::CMD_Read, 2, 7, kReadStep,
         {loadDone, kEraseStep + kDone, kWriteStep + kDone}},
    };

    QTest::addColumn<int>("kind");
    QTest::addColumn<int>("command");
    QTest::addColumn<int>("skip");
    QTest::addColumn<int>("value");
    QTest::addColumn<QStringList>("logTail"); // after DeviceLine and the empty line
    QTest::addColumn<bool>("logCleared");     // the release cleared the log
    QTest::addColumn<QString>("trail");
    QTest::addColumn<bool>("attachedAfter");

    for (const Phase& p : phases) {
        // Includes the failing report, because the device did receive it. For the last write this
        // gives IEWWW.
        const QString sentUpToFailure = fullTrail.left(p.index + 1);
        QTest::addRow("%s: no reply", p.name)
            << int(Fault::Kind::NoReply) << int(p.command) << p.skip << 0
            << p.doneBefore + QStringList{p.step + kNoReply, kAborted} << false
            << sentUpToFailure << true;
        // The failed report never reached the device.
        QTest::addRow("%s: write failure", p.name)
            << int(Fault::Kind::WriteFailure) << int(p.command) << p.skip << EIO
            << p.doneBefore + QStringList{p.step, writeErrorLine(EIO), kAborted} << false
            << fullTrail.left(p.index) << true;
        // Detaching clears the log, so neither the device line nor the finished steps remain, only
        // the two closing lines. The device recorded the report before it vanished, so the trail
        // includes it.
        QTest::addRow("%s: unplugged", p.name)
            << int(Fault::Kind::Unplug) << int(p.command) << p.skip << 0
            << QStringList{kDetached, kAborted} << true << sentUpToFailure << false;
    }
}

void TestProgramming::failedExchangeEndsTheRun()
{
    QFETCH(int, kind);
    QFETCH(int, command);
    QFETCH(int, skip);
    QFETCH(int, value);
    QFETCH(QStringList, logTail);
    QFETCH(bool, logCleared);
    QFETCH(QString, trail);
    QFETCH(bool, attachedAfter);
    TestRig rig;
    auto device = rig.attachBootloader(TestRig::bootloader(0, 150, 150));
    device->addFault({Fault::Kind(kind), CommandCode(command), skip, value});
    // Read before the run, so the expectation does not depend on what the link holds after a
    // failure.
    const QString deviceLine = rig.form->link().deviceLine();

    program(rig, patternImage(150, 9));

    const QStringList expected =
        logCleared ? logTail : QStringList{deviceLine, QString()} + logTail;
    QCOMPARE(rig.log(), expected);
    QCOMPARE(commandTrail(*device), trail);
    QVERIFY(rig.dialogs.messageBoxes.isEmpty());
    // The bar is put back as at the end of a completed run, not left where the phase was.
    QCOMPARE(rig.form->progressBar()->value(), 0);
    // Nothing is sent later either, by a wait or a timer left behind.
    rig.settle(100);
    QCOMPARE(commandTrail(*device), trail);
    QCOMPARE(rig.form->link().attached(), attachedAfter);
    QCOMPARE(rig.buttonsEnabled(), attachedAfter);
    // Checked as well as buttonsEnabled(), because a mix of enabled and disabled buttons would
    // make both false.
    QCOMPARE(rig.buttonsDisabled(), !attachedAfter);
}

void TestProgramming::largestImageIsWrittenCompletely()
{
    TestRig rig;
    // Only the write phase matters here: one short read, nothing compared.
    auto device = rig.attachBootloader(TestRig::bootloader(2048, 60, 0));
    const QByteArray image = patternImage(2048 + protocol::kMaxTransfer, 11);

    program(rig, image);

    QCOMPARE(rig.log().last(), kEnd);
    const QList<Sent> written = only(sentTo(*device), CommandCode::CMD_Write);
    // 65,580 bytes divided by 60 give exactly 1093 reports, the last at offset 1092 * 60 = 65,520.
    QCOMPARE(written.size(), 1093);
    QByteArray carried;
    for (qsizetype i = 0; i < written.size(); ++i) {
        // Each offset must go on from the one before; a wrapped 16-bit offset would start again
        // near 0 and overwrite the beginning.
        QCOMPARE(written[i].offset, int(i * 60));
        carried += written[i].data;
    }
    QCOMPARE(written.last().offset, 65520);
    QCOMPARE(written.last().count, 60);
    QCOMPARE(carried, image.mid(2048));
    QCOMPARE(bytes(device->flash()).mid(2048, protocol::kMaxTransfer), image.mid(2048));
    QCOMPARE(device->outOfRangeWrites(), std::size_t(0));
}

void TestProgramming::largestImageIsReadBackAndVerifiedCompletely()
{
    TestRig rig;
    const int size = int(protocol::kMaxTransfer);
    auto device = rig.attachBootloader(TestRig::bootloader(0, size, size));
    const QByteArray image = patternImage(size, 12);

    program(rig, image);

    QCOMPARE(rig.log().mid(5), QStringList({kReadStep + kDone, kVerifyStep + kGood, kEnd}));
    const QList<Sent> read = only(sentTo(*device), CommandCode::CMD_Read);
    // The image fills the whole range the offsets can reach, so there are 1093 reads and the last
    // is a full 60 bytes.
    QCOMPARE(read.size(), 1093);
    for (qsizetype i = 0; i < read.size(); ++i)
        QCOMPARE(read[i].offset, int(i * 60));
    QCOMPARE(read.last().count, 60);

    // Once more with the last report's bytes wrong: all 60 are counted, so the comparison
    // reaches the image's very last byte.
    device->addFault({Fault::Kind::CorruptData, CommandCode::CMD_Read, 1092, 60});
    // The fault is added only after the first run, whose reads must not be affected, and 1092
    // picks the last of the second run's 1093 reads.
    program(rig, image);
    QCOMPARE(rig.log().mid(6), QStringList({kVerifyStep + badVerify(60), kEnd}));
}

void TestProgramming::closingTheWindowEndsTheRunAtOnce_data()
{
    QTest::addColumn<int>("command");
    QTest::addColumn<QString>("step");
    QTest::addColumn<QString>("trail");
    QTest::addRow("during the erase") << int(CommandCode::CMD_Erase) << kEraseStep << "IE";
    QTest::addRow("during a write") << int(CommandCode::CMD_Write) << kWriteStep << "IEW";
    // All three writes are complete by then, and the first read is the last report that may be
    // seen.
    QTest::addRow("during a read") << int(CommandCode::CMD_Read) << kReadStep << "IEWWWR";
}

void TestProgramming::closingTheWindowEndsTheRunAtOnce()
{
    QFETCH(int, command);
    QFETCH(QString, step);
    QFETCH(QString, trail);
    TestRig rig;
    auto device = rig.attachBootloader(TestRig::bootloader(0, 150, 150));
    // The reply comes well inside the timeout, so a run that ignored the close would go on.
    device->addFault({Fault::Kind::LateReply, CommandCode(command), 0, 150});
    WhenLogShows closeSoon(rig, step, [&] {
        // Closing from inside the log signal would come before the step's first report is sent.
        // The 20 ms delay lets the report go out, so the close falls into the wait for its reply.
        QTimer::singleShot(20, rig.form.get(), [&] { rig.form->close(); });
    });

    program(rig, patternImage(150, 13));

    QVERIFY(closeSoon.fired());
    QVERIFY(!rig.form->isVisible());
    QCOMPARE(commandTrail(*device), trail);
    // Neither a timeout line nor a closing line: the wait ended at the close.
    QCOMPARE(rig.log().last(), step);
    QVERIFY(!rig.form->link().attached());
    QVERIFY(rig.form->programming().imageSize() == 0);
    QVERIFY(rig.dialogs.messageBoxes.isEmpty());
    // Waits past the moment when the delayed reply would arrive, so a run still listening would
    // reveal itself by sending its next report.
    rig.settle(250);
    QCOMPARE(commandTrail(*device), trail);
}

void TestProgramming::buttonsStayDisabledWhileRunning()
{
    TestRig rig;
    auto device = rig.attachBootloader(TestRig::bootloader(0, 150, 150));
    // Delays the reply to the second write, which keeps the run waiting long enough for the 1 ms
    // probe to fire many times.
    device->addFault({Fault::Kind::LateReply, CommandCode::CMD_Write, 1, 50});
    int probes = 0;
    int actionEnabled = 0;
    int closeDisabled = 0;
    QTimer probe;
    probe.setInterval(1);
    QObject::connect(&probe, &QTimer::timeout, rig.form.get(), [&] {
        // Ticks outside the run are skipped, since the buttons are rightly enabled then.
        if (!rig.form->operationRunning())
            return;
        ++probes;
        if (!rig.buttonsDisabled())
            ++actionEnabled;
        // The close button is the exception: it has to stay usable during a run, because closing
        // is how the user ends one early.
        if (!rig.form->closeButton()->isEnabled())
            ++closeDisabled;
    });
    probe.start();

    program(rig, patternImage(150, 14));
    probe.stop();

    QCOMPARE(rig.log().last(), kEnd);
    // Without at least one probe during the run, the two zero counts below would prove nothing.
    QVERIFY(probes > 0);
    QCOMPARE(actionEnabled, 0);
    QCOMPARE(closeDisabled, 0);
    QVERIFY(rig.buttonsEnabled());
}

void TestProgramming::deviceReplacedWhileChoosingTheFileGetsNothing()
{
    // While the file is being chosen, the bootloader is swapped for another with ImageStart 0.
    // The image would fit the first one; for the second it is 2048 bytes too long, so writing
    // it would wrap the offsets over the start of its memory.
    std::function<void()> beforeOpen;
    // The rig takes the loader when it is built, before there is a device to swap. It therefore
    // holds a reference to beforeOpen, which is filled in later and is declared first so that it
    // outlives the rig.
    TestRig rig(TestRig::kShortTimeout, [&beforeOpen](const QString& path, std::uint64_t sizeLimit,
                                                      ImageLoadObserver& observer) {
        if (beforeOpen)
            beforeOpen();
        return loadImageFile(path, sizeLimit, observer);
    });
    auto first = rig.attachBootloader(TestRig::bootloader(2048, 60, 0));
    std::shared_ptr<VirtualDevice> second;
    bool adopted = false;
    bool disabledAfterAdoption = false;
    beforeOpen = [&] {
        rig.backend.unplug(first);
        (void)QTest::qWaitFor([&] { return !rig.form->link().attached(); }, 5000);
        second = rig.backend.plug(TestRig::bootloader(0, 60, 0));
        // FlagInfo 1 means that the second device has answered, so it is fully adopted before
        // loading goes on. The buttons must still be disabled at that point, since the run is not
        // over.
        adopted = QTest::qWaitFor(
            [&] { return rig.form->link().attached() && rig.form->link().FlagInfo() == 1; }, 5000);
        disabledAfterAdoption = rig.buttonsDisabled();
    };

    program(rig, patternImage(2048 + protocol::kMaxTransfer, 15));

    QVERIFY(adopted);
    QVERIFY(disabledAfterAdoption);
    // The file is still loaded to the end, and only then does the run report the detachment,
    // although another device is attached by now.
    QCOMPARE(rig.log(), QStringList({rig.form->link().deviceLine(), QString(), kLoadStep + kDone,
                                     kDetached, kAborted}));
    QCOMPARE(commandTrail(*first), QStringLiteral("I"));
    // The second device sees only the info request of its own adoption, neither an erase nor a
    // write.
    QCOMPARE(commandTrail(*second), QStringLiteral("I"));
    QCOMPARE(second->outOfRangeWrites(), std::size_t(0));
    QVERIFY(rig.buttonsEnabled());
}

void TestProgramming::deviceValuesStayThoseTheRunWasCheckedWith()
{
    // During the erase the device sends an info report nobody asked for, claiming ImageStart 0.
    // The run goes on with the values its checks were made on.
    TestRig rig;
    const int size = 2048 + 130;
    auto device = rig.attachBootloader(TestRig::bootloader(2048, size, size));
    const QByteArray image = patternImage(size, 16);
    // The reply agrees with the device's real values except for ImageStart, so a run that took it
    // over would differ in that one value.
    WhenLogShows stray(rig, kEraseStep,
                       [&] { device->sendInput(infoPayload({0, std::uint32_t(size), 2178})); });

    program(rig, image);

    QVERIFY(stray.fired());
    QCOMPARE(rig.form->link().ImageStart(), 0u); // taken for the next run
    // With ImageStart 0 the run would have sent all 2178 bytes in 37 reports; three reports show
    // that 2048 was kept.
    QCOMPARE(chunks(only(sentTo(*device), CommandCode::CMD_Write)),
             QStringLiteral("0+60 60+60 120+10"));
    QCOMPARE(bytes(device->flash()).mid(2048, 130), image.mid(2048));
    QCOMPARE(rig.log().mid(6), QStringList({kVerifyStep + kGood, kEnd}));
}

// Supplies main() with a Qt application object, which the widgets need. The moc file has to be
// included below because the Q_OBJECT class is defined in a source file and not in a header.
QTEST_MAIN(TestProgramming)
#include "test_programming.moc"
