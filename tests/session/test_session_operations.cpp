// SPDX-FileCopyrightText: 2026 ZELMORA BootLoader developers
// SPDX-License-Identifier: Apache-2.0

// The operations of a session and their results, over the virtual bootloader, without any
// window: each outcome, each refusal (with nothing sent), faults in every stage, progress,
// and the exchange's rules for replies nobody awaits and for nested waits.

#include "BootloaderCore.h"
#include "SessionRig.h"

#include <QElapsedTimer>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>

#include <cerrno>

using namespace std::chrono_literals;
using protocol::CommandCode;
using protocol::kMaxTransfer;

namespace {
// Names the session operation a data row runs, so that one test body can cover all four through
// run() below.
enum class Op { Program, Verify, ReadOut, Erase };
} // namespace

// The macro has to stand at global scope, which is why the unnamed namespace is closed before it
// and opened again after. Without these registrations the types could not be used as columns with
// addColumn and QFETCH.
Q_DECLARE_METATYPE(Op)
Q_DECLARE_METATYPE(protocol::InfoValues)
Q_DECLARE_METATYPE(Fault)

namespace {

// Turns a row's operation into the matching session call. The image is passed on for Program and
// Verify; ReadOut and Erase ignore it, so their rows can give an image size of 0.
OperationResult run(DeviceSession& session, Op op, std::span<const std::uint8_t> image,
                    ProgressObserver& progress)
{
    switch (op) {
    case Op::Program:
        return session.program(image, progress);
    case Op::Verify:
        return session.verify(image, progress);
    case Op::ReadOut:
        return session.readOut(progress);
    case Op::Erase:
        return session.erase(progress);
    }
    // Reached only with a value outside the enumeration, since the switch returns for all four
    // operations.
    return {};
}

// Builds a fault for one command. `skip` is how many reports of that command pass normally first,
// so skip 3 hits the 4th. What `value` means depends on the kind: the errno for WriteFailure, the
// number of altered bytes for CorruptData, the payload length for ShortPayload, the code sent back
// for WrongCode.
Fault fault(Fault::Kind kind, CommandCode command, int skip = 0, int value = 0)
{
    Fault f;
    f.kind = kind;
    f.command = command;
    f.skip = skip;
    f.value = value;
    return f;
}

// An info report with these values, as the device would send it on its own.
std::vector<std::uint8_t> infoPayload(const protocol::InfoValues& values)
{
    // The payload comes from the simulated bootloader answering a real info request, so it has the
    // layout of a genuine reply. The result is dereferenced unchecked: this relies on the core
    // answering CMD_Info.
    BootloaderCore core(values);
    return *core.handle(protocol::buildCommand(CommandCode::CMD_Info));
}

// Lets the session go when the controller finds its device gone, as a front end does.
void releaseOnRemoval(SessionRig& rig, DeviceSession& session)
{
    // The session is the context object of the connection, so Qt drops the connection when the
    // session is destroyed and the captured reference is not used after that.
    QObject::connect(&rig.controller, &HidCtl::deviceRemoved, &session,
                     [&session](HidDevice* device) {
                         // The controller signals the removal of whichever device went away, so
                         // the device is compared before this session is released.
                         if (device == session.device())
                             session.release();
                     });
}

} // namespace

// The tests share no state: each builds its own rig, device and session. The rig is declared
// before the session in each of them, so the session is destroyed first, while the controller and
// backend it works on still exist. The functions ending in _data supply the rows for the test of
// the same name.
class SessionOperationsTest : public QObject
{
    Q_OBJECT
private slots:
    void programOutcomes_data();
    void programOutcomes();
    void programReportsEachStage();
    void programCountsCorruptedReadBack();
    void verifyFindsDifferingRanges_data();
    void verifyFindsDifferingRanges();
    void verifyOnlyReadsAndCompares();
    void shortReplyLeavesPositionsUnread();
    void readOutReadsEveryPosition_data();
    void readOutReadsEveryPosition();
    void readOutWithShortReplyIsIncomplete();
    void refusalsSendNothing_data();
    void refusalsSendNothing();
    void faultsEndTheRun_data();
    void faultsEndTheRun();
    void runStopsWhenAskedMidway_data();
    void runStopsWhenAskedMidway();
    void cancelBeforeStartSendsNothing();
    void runKeepsTheValuesItWasCheckedAgainst();
    void attachOutcomes_data();
    void attachOutcomes();
    void replyNobodyAwaitsIsTakenInAtOnce();
    void nestedWaitKeepsItsOwnDeadline();
};

// The expected counts follow from the three device values and the image size: written = size -
// ImageStart, read = the smaller of ReadLength and size, compared = the smaller of VerifyEnd and
// size, less ImageStart. With ImageStart 100 and the other values at 1000, a 1000-byte image gives
// 900 written, 1000 read and 900 compared.
void SessionOperationsTest::programOutcomes_data()
{
    QTest::addColumn<protocol::InfoValues>("info");
    QTest::addColumn<int>("imageSize");
    QTest::addColumn<int>("zeroFrom"); // image bytes from here on are 0; -1: none
    QTest::addColumn<QString>("outcome");
    QTest::addColumn<int>("written");
    QTest::addColumn<int>("read");
    QTest::addColumn<int>("compared");
    QTest::addColumn<int>("differing");
    QTest::addColumn<int>("first"); // -1: none

    using I = protocol::InfoValues;
    QTest::newRow("whole image") << I{0, 1000, 1000} << 1000 << -1 << "Verified" << 1000 << 1000
                                 << 1000 << 0 << -1;
    // Reading starts at position 0 although writing and comparing start at ImageStart, so the read
    // count is 1000 against 900 for the other two.
    QTest::newRow("from ImageStart on")
        << I{100, 1000, 1000} << 1000 << -1 << "Verified" << 900 << 1000 << 900 << 0 << -1;
    // VerifyEnd limits the comparison alone: all 1000 bytes are still written and read, and 500
    // are compared.
    QTest::newRow("VerifyEnd before the image's end")
        << I{0, 1000, 500} << 1000 << -1 << "Verified" << 1000 << 1000 << 500 << 0 << -1;
    QTest::newRow("largest image") << I{0, kMaxTransfer, kMaxTransfer} << int(kMaxTransfer) << -1
                                   << "Verified" << int(kMaxTransfer) << int(kMaxTransfer)
                                   << int(kMaxTransfer) << 0 << -1;
    // Nothing compared is no verification.
    QTest::newRow("VerifyEnd at ImageStart")
        << I{100, 1000, 100} << 1000 << -1 << "Done" << 900 << 1000 << 0 << 0 << -1;
    // Reading stops at the image's end, so a ReadLength the offset field cannot reach is fine.
    QTest::newRow("ReadLength beyond the offset field")
        << I{0, 0x100000, 0x100000} << 1000 << -1 << "Verified" << 1000 << 1000 << 1000 << 0
        << -1;
    // Positions never read back differ, even where the image holds zeros.
    QTest::newRow("ReadLength short of the image, zeros there")
        << I{0, 600, 1000} << 1000 << 600 << "Mismatch" << 1000 << 600 << 1000 << 400 << 600;
    // The extreme of the row before: nothing is read, the image is all zeros, and still all 1000
    // positions differ, starting at 0. An untouched read buffer must not pass for a match.
    QTest::newRow("ReadLength 0") << I{0, 0, 1000} << 1000 << 0 << "Mismatch" << 1000 << 0
                                  << 1000 << 1000 << 0;
}

// Runs one program operation for each row and checks the result's counts as well as the outcome,
// then looks at the simulated flash itself, so that a wrong report and a wrong write are told
// apart.
void SessionOperationsTest::programOutcomes()
{
    QFETCH(protocol::InfoValues, info);
    QFETCH(int, imageSize);
    QFETCH(int, zeroFrom);
    QFETCH(QString, outcome);
    QFETCH(int, written);
    QFETCH(int, read);
    QFETCH(int, compared);
    QFETCH(int, differing);
    QFETCH(int, first);

    SessionRig rig;
    auto device = rig.plug(SessionRig::bootloader(info.ImageStart, info.ReadLength, info.VerifyEnd));
    auto session = rig.attach(device);
    // attach() gives null when the info request got no answer. QVERIFY returns from the test on
    // failure, so the session is not dereferenced below in that case.
    QVERIFY(session);
    std::vector<std::uint8_t> image = patternImage(std::size_t(imageSize));
    // Zeros are put exactly where the device will not be read, so the test fails if unread
    // positions are compared as if they held 0.
    if (zeroFrom >= 0)
        std::fill(image.begin() + zeroFrom, image.end(), 0);

    RecordingObserver progress;
    const OperationResult result = session->program(image, progress);

    // Both sides are C strings, which QCOMPARE compares by content, so a failure prints the two
    // outcome names.
    QCOMPARE(outcomeName(result.outcome), qPrintable(outcome));
    // The last stage is Verify in all rows, including the one that compares nothing and ends as
    // Done rather than Verified.
    QCOMPARE(result.stage, std::optional(Stage::Verify));
    QCOMPARE(result.bytesWritten, std::uint64_t(written));
    QCOMPARE(result.bytesRead, std::uint64_t(read));
    QCOMPARE(result.bytesCompared, std::uint64_t(compared));
    QCOMPARE(result.differingBytes, std::uint64_t(differing));
    // Presence is checked first, so a result without a first difference fails here instead of
    // being dereferenced below.
    QCOMPARE(result.firstDifference.has_value(), first >= 0);
    if (first >= 0) {
        QCOMPARE(*result.firstDifference, std::uint32_t(first));
        // In the rows with a mismatch the differing positions are one unbroken tail, so one range
        // covers them all: with ReadLength 600 and a 1000-byte image it is address 600, length
        // 400.
        QCOMPARE(result.ranges, (std::vector<DiffRange>{{std::uint32_t(first),
                                                         std::uint32_t(differing)}}));
    }
    QCOMPARE(result.values, info);
    // Whatever was compared, the device holds the image from ImageStart on.
    const std::vector<std::uint8_t> flash = device->flash();
    // Image bytes before ImageStart are not written, so the comparison leaves them out. Image
    // position k is expected at flash position k, not shifted by ImageStart.
    QVERIFY(std::equal(image.begin() + info.ImageStart, image.end(),
                       flash.begin() + info.ImageStart));
    QCOMPARE(device->outOfRangeWrites(), std::size_t(0));
}

// Follows one successful run from both sides: the observer's events, then the reports the device
// took. ImageStart 100 makes the write count (900) differ from the read count (1000), so a mix-up
// of the two would show.
void SessionOperationsTest::programReportsEachStage()
{
    SessionRig rig;
    auto device = rig.plug(SessionRig::bootloader(100, 1000, 1000));
    auto session = rig.attach(device);
    QVERIFY(session);
    const std::vector<std::uint8_t> image = patternImage(1000);
    // Drops the info request that attach() sent, so that reports[0] below is the erase.
    device->clearReceived();

    RecordingObserver progress;
    const OperationResult result = session->program(image, progress);

    QCOMPARE(result.outcome, Outcome::Verified);
    // The counts and units are what the window's bar pacing has always been given.
    QCOMPARE(progress.stages(), (QStringList{"start Erase 1 Report", "end Erase Done",
                                             "start Write 900 Report", "end Write Done",
                                             "start Read 1000 Report", "end Read Done",
                                             "start Verify 999 Byte", "end Verify Done"}));
    // Reports carry up to 60 bytes, so 900 written bytes make 15 advances and 1000 read bytes make
    // 17 (16 full ones and one of 40). The comparison advances once per byte, 900 times.
    QCOMPARE(progress.advances(Stage::Erase), 1);
    QCOMPARE(progress.advances(Stage::Write), 15);
    QCOMPARE(progress.advances(Stage::Read), 17);
    QCOMPARE(progress.advances(Stage::Verify), 900);
    QVERIFY(progress.events.contains("advance Write 900"));
    QVERIFY(progress.events.contains("advance Read 1000"));
    // The Verify stage is announced with 999, one less than the image size, but its advances end
    // at 900, the bytes compared from ImageStart on. The two figures are not meant to meet.
    QVERIFY(progress.events.contains("advance Verify 900"));

    // One erase, then the writes from offset 0 (landing at ImageStart), then the reads in
    // chunks of ReadLength.
    const auto reports = device->received();
    QCOMPARE(reports.size(), std::size_t(1 + 15 + 17));
    QCOMPARE(reports[0][protocol::out::Command], std::uint8_t(CommandCode::CMD_Erase));
    // Write offsets count from ImageStart, not from the start of memory: the first report has
    // offset 0 although its data begins with image byte 100. The 15th and last has offset 840, and
    // since 900 is a multiple of 60 it is full too.
    for (int i = 0; i < 15; ++i) {
        const protocol::Request req = protocol::parseRequest(reports[std::size_t(1 + i)]);
        QCOMPARE(req.command, std::uint8_t(CommandCode::CMD_Write));
        QCOMPARE(int(req.offset), 60 * i);
        QCOMPARE(int(req.count), 60);
    }
    const auto reads = readRequests(*device);
    QCOMPARE(reads.front(), std::make_pair(0, 60));
    // Sixteen full reads cover positions 0 to 959, which leaves 40 bytes for the last one.
    QCOMPARE(reads.back(), std::make_pair(960, 40));
}

void SessionOperationsTest::programCountsCorruptedReadBack()
{
    SessionRig rig;
    auto device = rig.plug(SessionRig::bootloader(0, 1000, 1000));
    auto session = rig.attach(device);
    QVERIFY(session);
    // Two read replies pass and the third, for offset 2 * 60 = 120, comes back with its first 5
    // data bytes altered. The run therefore has to report one range at address 120 with length 5.
    device->addFault(fault(Fault::Kind::CorruptData, CommandCode::CMD_Read, 2, 5));

    NoProgress progress;
    const OperationResult result = session->program(patternImage(1000), progress);

    QCOMPARE(result.outcome, Outcome::Mismatch);
    QCOMPARE(result.differingBytes, std::uint64_t(5));
    QCOMPARE(result.firstDifference, std::optional<std::uint32_t>(120));
    QCOMPARE(result.ranges, (std::vector<DiffRange>{{120, 5}}));
    QVERIFY(!result.rangesTruncated);
}

// Addresses to alter in the flash, and what the comparison must make of them: neighbouring
// addresses join into one range, and addresses below ImageStart do not count.
void SessionOperationsTest::verifyFindsDifferingRanges_data()
{
    QTest::addColumn<int>("imageStart");
    QTest::addColumn<QList<int>>("altered");
    QTest::addColumn<int>("differing");
    QTest::addColumn<int>("rangeCount");
    QTest::addColumn<bool>("truncated");
    QTest::addColumn<QList<int>>("firstRanges"); // address, length, address, length, ...

    // Five altered bytes give three ranges: 10 to 12 join into one of length 3, while 500 and 1999
    // stand alone. 1999 is the last position compared, so the end of the image is covered as well.
    QTest::newRow("three runs") << 0 << QList<int>{10, 11, 12, 500, 1999} << 5 << 3 << false
                                << QList<int>{10, 3, 500, 1, 1999, 1};
    // Positions 50 and 99 lie below ImageStart 100 and drop out, which leaves 100 and 101 as one
    // range of length 2.
    QTest::newRow("before ImageStart is not compared")
        << 100 << QList<int>{50, 99, 100, 101} << 2 << 1 << false << QList<int>{100, 2};
    QList<int> every2nd;
    // Altering the even addresses 0 to 138 gives 70 differing bytes with a matching byte between
    // neighbours, so no two of them join and there are 70 separate ranges.
    for (int i = 0; i < 2 * 70; i += 2)
        every2nd << i;
    // The list of ranges stops at kMaxRanges and is marked as truncated, but the count of
    // differing bytes goes on to the full 70.
    QTest::newRow("more runs than are kept") << 0 << every2nd << 70 << int(kMaxRanges) << true
                                             << QList<int>{0, 1, 2, 1};
}

void SessionOperationsTest::verifyFindsDifferingRanges()
{
    QFETCH(int, imageStart);
    QFETCH(QList<int>, altered);
    QFETCH(int, differing);
    QFETCH(int, rangeCount);
    QFETCH(bool, truncated);
    QFETCH(QList<int>, firstRanges);

    SessionRig rig;
    auto device = rig.plug(SessionRig::bootloader(std::uint32_t(imageStart), 2000, 2000));
    auto session = rig.attach(device);
    QVERIFY(session);
    const std::vector<std::uint8_t> image = patternImage(2000);
    std::vector<std::uint8_t> flash = image;
    // XOR with a nonzero value changes the byte whatever it was, so each listed address is sure to
    // differ from the image.
    for (int at : altered)
        flash[std::size_t(at)] ^= 0x5A;
    device->setFlash(flash);

    NoProgress progress;
    const OperationResult result = session->verify(image, progress);

    QCOMPARE(result.outcome, Outcome::Mismatch);
    // Differences do not stop the comparison: it goes on to the end of the image, with ImageStart
    // 100 over 1900 bytes.
    QCOMPARE(result.bytesCompared, std::uint64_t(2000 - imageStart));
    QCOMPARE(result.differingBytes, std::uint64_t(differing));
    QCOMPARE(result.firstDifference, std::optional(std::uint32_t(firstRanges[0])));
    QCOMPARE(int(result.ranges.size()), rangeCount);
    QCOMPARE(result.rangesTruncated, truncated);
    // The expected list is flat, two numbers to a range, so entry i belongs to range i / 2. Rows
    // with many ranges give just the first few.
    for (int i = 0; i + 1 < firstRanges.size(); i += 2) {
        QCOMPARE(result.ranges[std::size_t(i / 2)],
                 (DiffRange{std::uint32_t(firstRanges[i]), std::uint32_t(firstRanges[i + 1])}));
    }
}

// Verifying must leave the device's memory alone. The memory starts out equal to the image, so the
// commands the device received are counted too: a run that erased and wrote the same bytes again
// would otherwise pass unnoticed.
void SessionOperationsTest::verifyOnlyReadsAndCompares()
{
    SessionRig rig;
    auto device = rig.plug(SessionRig::bootloader(0, 3000, 3000));
    auto session = rig.attach(device);
    QVERIFY(session);
    const std::vector<std::uint8_t> image = patternImage(3000);
    device->setFlash(image);
    device->clearReceived();

    RecordingObserver progress;
    const OperationResult result = session->verify(image, progress);

    QCOMPARE(result.outcome, Outcome::Verified);
    QCOMPARE(result.bytesWritten, std::uint64_t(0));
    QCOMPARE(result.bytesRead, std::uint64_t(3000));
    QCOMPARE(result.bytesCompared, std::uint64_t(3000));
    QCOMPARE(progress.stages(), (QStringList{"start Read 3000 Report", "end Read Done",
                                             "start Verify 2999 Byte", "end Verify Done"}));
    QCOMPARE(countCommand(*device, CommandCode::CMD_Erase), 0);
    QCOMPARE(countCommand(*device, CommandCode::CMD_Write), 0);
    // 3000 bytes at 60 to a report are 50 reads, with no shorter one at the end.
    QCOMPARE(countCommand(*device, CommandCode::CMD_Read), 50);
    const std::vector<std::uint8_t> flash = device->flash();
    QVERIFY(std::equal(image.begin(), image.end(), flash.begin()));
}

// A reply shorter than asked for does not end a run. The positions it leaves out stay unread, and
// the comparison counts them as different.
void SessionOperationsTest::shortReplyLeavesPositionsUnread()
{
    SessionRig rig;
    auto device = rig.plug(SessionRig::bootloader(0, 600, 600));
    auto session = rig.attach(device);
    QVERIFY(session);
    // The image holds zeros where the short reply leaves bytes out: they still differ.
    std::vector<std::uint8_t> image = patternImage(600);
    std::fill(image.begin() + 70, image.begin() + 120, 0);
    device->setFlash(image);
    // The second read reply carries code, offset and count and 10 data bytes.
    device->addFault(fault(Fault::Kind::ShortPayload, CommandCode::CMD_Read, 1, 14));

    NoProgress progress;
    const OperationResult result = session->verify(image, progress);

    QCOMPARE(result.outcome, Outcome::Mismatch);
    // The second read asks for positions 60 to 119 and gets 10 bytes, 60 to 69. The other 50 are
    // missing, so 600 - 50 = 550 were read and the one differing range starts at 70.
    QCOMPARE(result.bytesRead, std::uint64_t(550));
    QCOMPARE(result.differingBytes, std::uint64_t(50));
    QCOMPARE(result.ranges, (std::vector<DiffRange>{{70, 50}}));
}

// The lengths lie around the 60-byte report: 60 fits in one, 61 needs a second report for a single
// byte, and 1000 takes 16 full reports and one of 40. The largest transfer fills 1093 reports
// exactly, 1093 * 60 = 65580 bytes.
void SessionOperationsTest::readOutReadsEveryPosition_data()
{
    QTest::addColumn<int>("readLength");
    QTest::addColumn<int>("reports");
    QTest::addColumn<int>("lastCount");
    QTest::newRow("one byte") << 1 << 1 << 1;
    QTest::newRow("one report") << 60 << 1 << 60;
    QTest::newRow("one byte more") << 61 << 2 << 1;
    QTest::newRow("1000") << 1000 << 17 << 40;
    QTest::newRow("largest") << int(kMaxTransfer) << 1093 << 60;
}

void SessionOperationsTest::readOutReadsEveryPosition()
{
    QFETCH(int, readLength);
    QFETCH(int, reports);
    QFETCH(int, lastCount);

    SessionRig rig;
    // ImageStart does not move a read: a read at offset k returns position k.
    auto device = rig.plug(SessionRig::bootloader(0x400, std::uint32_t(readLength), 0));
    auto session = rig.attach(device);
    QVERIFY(session);
    // The memory is larger than the longest read-out, and its pattern has another seed than the
    // default.
    const std::vector<std::uint8_t> memory = patternImage(0x20000, 7);
    device->setFlash(memory);
    device->clearReceived();

    RecordingObserver progress;
    const OperationResult result = session->readOut(progress);

    QCOMPARE(result.outcome, Outcome::Done);
    QCOMPARE(result.stage, std::optional(Stage::Read));
    QCOMPARE(result.bytesRead, std::uint64_t(readLength));
    QCOMPARE(result.data.size(), std::size_t(readLength));
    // Data position 0 must equal memory position 0. Had ImageStart (0x400) been added to the
    // offsets, the data would begin 1024 bytes further on.
    QVERIFY(std::equal(result.data.begin(), result.data.end(), memory.begin()));
    QCOMPARE(progress.stages(), (QStringList{QStringLiteral("start Read %1 Report").arg(readLength),
                                             "end Read Done"}));
    const auto reads = readRequests(*device);
    QCOMPARE(int(reads.size()), reports);
    // The total of all received reports equals the number of reads, so a read-out sends no other
    // command.
    QCOMPARE(int(device->receivedCount()), reports);
    for (std::size_t i = 0; i < reads.size(); ++i)
        QCOMPARE(reads[i].first, int(60 * i));
    QCOMPARE(reads.back().second, lastCount);
}

void SessionOperationsTest::readOutWithShortReplyIsIncomplete()
{
    SessionRig rig;
    auto device = rig.plug(SessionRig::bootloader(0, 300, 0));
    auto session = rig.attach(device);
    QVERIFY(session);
    // The second reply is cut to 34 bytes: 4 for code, offset and count, and 30 of data. Of the 60
    // bytes asked for 30 are missing, so 270 of 300 arrive.
    device->addFault(fault(Fault::Kind::ShortPayload, CommandCode::CMD_Read, 1, 34));

    NoProgress progress;
    const OperationResult result = session->readOut(progress);

    // A read-out has nothing to compare with, so the gap shows in the outcome, Incomplete instead
    // of Done. The data still has its full length of 300, so its size does not tell that bytes are
    // missing.
    QCOMPARE(result.outcome, Outcome::Incomplete);
    QCOMPARE(result.bytesRead, std::uint64_t(270));
    QCOMPARE(result.data.size(), std::size_t(300));
}

// The conditions checked before a run starts. The limits are tried right at the edge: an image of
// exactly ImageStart bytes leaves nothing to write, and one byte more than kMaxTransfer is already
// too much.
void SessionOperationsTest::refusalsSendNothing_data()
{
    QTest::addColumn<Op>("op");
    QTest::addColumn<protocol::InfoValues>("info");
    QTest::addColumn<bool>("answersInfo");
    QTest::addColumn<int>("imageSize");
    QTest::addColumn<QString>("refusal");

    using I = protocol::InfoValues;
    const I plain{0, 1000, 1000};
    QTest::newRow("program, no device values") << Op::Program << plain << false << 100
                                               << "NoBootloader";
    QTest::newRow("verify, no device values") << Op::Verify << plain << false << 100
                                              << "NoBootloader";
    QTest::newRow("read-out, no device values") << Op::ReadOut << plain << false << 0
                                                << "NoBootloader";
    QTest::newRow("erase, no device values") << Op::Erase << plain << false << 0
                                             << "NoBootloader";
    QTest::newRow("program, empty image") << Op::Program << plain << true << 0 << "EmptyImage";
    QTest::newRow("verify, empty image") << Op::Verify << plain << true << 0 << "EmptyImage";
    QTest::newRow("program, image ends at ImageStart")
        << Op::Program << I{100, 1000, 1000} << true << 100 << "NothingToWrite";
    QTest::newRow("verify, image ends before ImageStart")
        << Op::Verify << I{100, 1000, 1000} << true << 50 << "NothingToWrite";
    QTest::newRow("program, one byte too many")
        << Op::Program << plain << true << int(kMaxTransfer) + 1 << "TooLarge";
    // The limit applies to what is left after ImageStart: of the 65681 image bytes, 65581 would be
    // written, one too many.
    QTest::newRow("program, one byte too many after ImageStart")
        << Op::Program << I{100, 1000, 1000} << true << 100 + int(kMaxTransfer) + 1
        << "TooLarge";
    // Verify writes nothing but refuses an image of this size with the same reason as program
    // does.
    QTest::newRow("verify, too large") << Op::Verify << plain << true << int(kMaxTransfer) + 1
                                       << "TooLarge";
    // Written whole, but reading it back would wrap the offset field.
    QTest::newRow("program, read-back wraps")
        << Op::Program << I{0x1000, 0x20000, 0x20000} << true << 0x1000 + int(kMaxTransfer)
        << "BadReadLength";
    QTest::newRow("read-out, ReadLength 0") << Op::ReadOut << I{0, 0, 0} << true << 0
                                            << "BadReadLength";
    QTest::newRow("read-out, ReadLength wraps")
        << Op::ReadOut << I{0, std::uint32_t(kMaxTransfer) + 1, 0} << true << 0
        << "BadReadLength";
}

void SessionOperationsTest::refusalsSendNothing()
{
    QFETCH(Op, op);
    QFETCH(protocol::InfoValues, info);
    QFETCH(bool, answersInfo);
    QFETCH(int, imageSize);
    QFETCH(QString, refusal);

    SessionRig rig;
    VirtualDeviceConfig config = SessionRig::bootloader(info.ImageStart, info.ReadLength,
                                                        info.VerifyEnd);
    // Room for the largest transfer even behind ImageStart 0x1000, so that the memory size is not
    // what stands in the way in any row.
    config.flashSize = 0x30000;
    auto device = rig.plug(config);
    if (!answersInfo)
        device->addFault(fault(Fault::Kind::NoReply, CommandCode::CMD_Info));
    HidDevice* hid = rig.reserve(*device);
    QVERIFY(hid);
    auto session = rig.session(hid);
    // An unanswered info request is how a row gets a session without device values. The device is
    // open all the same, so the refusal that follows comes from the missing values and not from a
    // failed open.
    QCOMPARE(session->attach().outcome, answersInfo ? Outcome::Done : Outcome::NoReply);
    // Taken after attach(), because the info request has already been counted by then, answered or
    // not.
    const std::size_t sentBefore = device->receivedCount();

    RecordingObserver progress;
    const OperationResult result = run(*session, op, patternImage(std::size_t(imageSize)),
                                       progress);

    QCOMPARE(outcomeName(result.outcome), "Refused");
    QCOMPARE(refusalName(result.refusal), qPrintable(refusal));
    // A refused run has entered no stage, so the result names none and the observer hears nothing,
    // not even an end.
    QVERIFY(!result.stage);
    QCOMPARE(device->receivedCount(), sentBefore);
    QVERIFY(progress.events.isEmpty());
}

// `skip` fixes the expected byte count: the reports let through before the fault carry 60 bytes
// each, so a fault with skip 3 leaves 180 done. An unplugged device ends the run as Released with
// no system error, while a failed write carries the errno of its fault.
void SessionOperationsTest::faultsEndTheRun_data()
{
    QTest::addColumn<Op>("op");
    QTest::addColumn<Fault>("fault");
    QTest::addColumn<QString>("outcome");
    QTest::addColumn<QString>("stage");
    QTest::addColumn<int>("systemError");
    QTest::addColumn<int>("bytesDone"); // written in Write, read in Read

    using K = Fault::Kind;
    const auto E = CommandCode::CMD_Erase;
    const auto W = CommandCode::CMD_Write;
    const auto R = CommandCode::CMD_Read;
    QTest::newRow("program, erase unanswered")
        << Op::Program << fault(K::NoReply, E) << "NoReply" << "Erase" << 0 << 0;
    QTest::newRow("program, erase write fails")
        << Op::Program << fault(K::WriteFailure, E, 0, EIO) << "WriteFailed" << "Erase" << EIO
        << 0;
    QTest::newRow("program, 4th write unanswered")
        << Op::Program << fault(K::NoReply, W, 3) << "NoReply" << "Write" << 0 << 180;
    QTest::newRow("program, 3rd write fails")
        << Op::Program << fault(K::WriteFailure, W, 2, EPIPE) << "WriteFailed" << "Write"
        << EPIPE << 120;
    QTest::newRow("program, unplugged at a write")
        << Op::Program << fault(K::Unplug, W, 5) << "Released" << "Write" << 0 << 300;
    QTest::newRow("program, read unanswered")
        << Op::Program << fault(K::NoReply, R, 2) << "NoReply" << "Read" << 0 << 120;
    // A reply with another code does not count as the awaited one, so the run waits until its
    // timeout and ends as if no reply had come. The first read was fine, hence 60 bytes.
    QTest::newRow("program, read answered with a wrong code")
        << Op::Program << fault(K::WrongCode, R, 1, 0x55) << "NoReply" << "Read" << 0 << 60;
    QTest::newRow("verify, read unanswered")
        << Op::Verify << fault(K::NoReply, R, 4) << "NoReply" << "Read" << 0 << 240;
    QTest::newRow("verify, read write fails")
        << Op::Verify << fault(K::WriteFailure, R, 0, EIO) << "WriteFailed" << "Read" << EIO << 0;
    QTest::newRow("verify, unplugged at a read")
        << Op::Verify << fault(K::Unplug, R, 2) << "Released" << "Read" << 0 << 120;
    QTest::newRow("read-out, read unanswered")
        << Op::ReadOut << fault(K::NoReply, R, 1) << "NoReply" << "Read" << 0 << 60;
    QTest::newRow("read-out, read write fails")
        << Op::ReadOut << fault(K::WriteFailure, R, 3, ENODEV) << "WriteFailed" << "Read"
        << ENODEV << 180;
    QTest::newRow("read-out, unplugged at a read")
        << Op::ReadOut << fault(K::Unplug, R, 0) << "Released" << "Read" << 0 << 0;
    QTest::newRow("erase unanswered") << Op::Erase << fault(K::NoReply, E) << "NoReply"
                                      << "Erase" << 0 << 0;
    QTest::newRow("erase write fails") << Op::Erase << fault(K::WriteFailure, E, 0, EIO)
                                       << "WriteFailed" << "Erase" << EIO << 0;
    QTest::newRow("erase, unplugged") << Op::Erase << fault(K::Unplug, E) << "Released"
                                      << "Erase" << 0 << 0;
}

void SessionOperationsTest::faultsEndTheRun()
{
    QFETCH(Op, op);
    QFETCH(Fault, fault);
    QFETCH(QString, outcome);
    QFETCH(QString, stage);
    QFETCH(int, systemError);
    QFETCH(int, bytesDone);

    SessionRig rig;
    auto device = rig.plug(SessionRig::bootloader(0, 1000, 1000));
    auto session = rig.attach(device);
    QVERIFY(session);
    // An unplugged device is reported by the controller, and this connection is what turns the
    // report into a release of the session, which the rows with Unplug expect as their outcome.
    releaseOnRemoval(rig, *session);
    const std::vector<std::uint8_t> image = patternImage(1000);
    device->setFlash(image);
    device->addFault(fault);
    const std::size_t sentBefore = device->receivedCount();

    RecordingObserver progress;
    const OperationResult result = run(*session, op, image, progress);

    QCOMPARE(outcomeName(result.outcome), qPrintable(outcome));
    QVERIFY(result.stage);
    QCOMPARE(stageName(*result.stage), stage);
    QCOMPARE(result.systemErrorCode(), systemError);
    // A failed write says what failed.
    if (systemError != 0)
        QCOMPARE(result.systemError->action, SystemError::Action::Write);
    // Rows that fail in the erase are checked against bytesRead as well, which is 0 like their
    // expected count.
    QCOMPARE(int(stage == "Write" ? result.bytesWritten : result.bytesRead), bytesDone);
    QCOMPARE(result.bytesCompared, std::uint64_t(0));
    QCOMPARE(progress.events.last(), QStringLiteral("end %1 %2").arg(stage, outcome));
    // The failing report is the last one the run sent; a failed write is not taken at all.
    std::size_t earlierStages = 0;
    // What a program run sent before the failing stage: one erase if it fails in Write, and the
    // erase plus 17 writes (1000 bytes at 60 each) if it fails in Read. Verify, read-out and erase
    // begin with the failing stage and have nothing before it.
    if (op == Op::Program && stage != "Erase")
        earlierStages = stage == "Write" ? 1 : 1 + 17;
    // Example: program with its 3rd read unanswered sent 18 reports in earlier stages, 2 good
    // reads and the failing one, 21 in all. With its 3rd write failing it is 1 erase, 2 good
    // writes and nothing more, 3 in all.
    const std::size_t failing = fault.kind == Fault::Kind::WriteFailure ? 0 : 1;
    QCOMPARE(device->receivedCount() - sentBefore,
             earlierStages + std::size_t(bytesDone / 60) + failing);
}

void SessionOperationsTest::runStopsWhenAskedMidway_data()
{
    QTest::addColumn<QString>("how");
    QTest::addColumn<QString>("outcome");
    QTest::newRow("cancel") << "cancel" << "Cancelled";
    QTest::newRow("release") << "release" << "Released";
    QTest::newRow("terminate") << "terminate" << "Cancelled";
}

// Asks a run to stop from inside its own progress callback, so the request arrives while program()
// is still on the stack. The run has to notice it before sending the next report.
void SessionOperationsTest::runStopsWhenAskedMidway()
{
    QFETCH(QString, how);
    QFETCH(QString, outcome);

    SessionRig rig;
    auto device = rig.plug(SessionRig::bootloader(0, 1000, 1000));
    auto session = rig.attach(device);
    QVERIFY(session);
    device->clearReceived();
    QSignalSpy released(session.get(), &DeviceSession::released);

    RecordingObserver progress;
    progress.onAdvance = [&](Stage stage, std::uint64_t bytes) {
        // The Write stage passes 120 once, after its second report, so the request is made a
        // single time and at a known point.
        if (stage != Stage::Write || bytes != 120)
            return;
        if (how == "cancel")
            session->requestCancel();
        else if (how == "release")
            session->release();
        else
            session->terminate();
    };
    const OperationResult result = session->program(patternImage(1000), progress);

    QCOMPARE(outcomeName(result.outcome), qPrintable(outcome));
    QCOMPARE(result.stage, std::optional(Stage::Write));
    QCOMPARE(result.bytesWritten, std::uint64_t(120));
    QCOMPARE(progress.events.last(), QStringLiteral("end Write %1").arg(outcome));
    // The erase and two writes, nothing after.
    QCOMPARE(device->receivedCount(), std::size_t(3));
    QCOMPARE(released.count(), how == "release" ? 1 : 0);
    // Gives the event loop time to run, so that a report still queued or sent late would show up
    // in the count.
    QTest::qWait(50);
    QCOMPARE(device->receivedCount(), std::size_t(3));
    // Nothing starts afterwards either.
    const OperationResult next = session->erase(progress);
    // The request outlasts the run it stopped: the next operation ends with the same outcome
    // instead of starting over.
    QCOMPARE(next.outcome, how == "release" ? Outcome::Released : Outcome::Cancelled);
    QCOMPARE(device->receivedCount(), std::size_t(3));
}

void SessionOperationsTest::cancelBeforeStartSendsNothing()
{
    SessionRig rig;
    auto device = rig.plug(SessionRig::bootloader(0, 1000, 1000));
    auto session = rig.attach(device);
    QVERIFY(session);
    const std::size_t sentBefore = device->receivedCount();
    // A request made while nothing runs is kept for the next operation, which then ends before its
    // first stage.
    session->requestCancel();

    RecordingObserver progress;
    const OperationResult result = session->readOut(progress);

    QCOMPARE(result.outcome, Outcome::Cancelled);
    QVERIFY(!result.stage);
    QCOMPARE(device->receivedCount(), sentBefore);
    QVERIFY(progress.events.isEmpty());
}

void SessionOperationsTest::runKeepsTheValuesItWasCheckedAgainst()
{
    SessionRig rig;
    const protocol::InfoValues checked{0, 1000, 1000};
    auto device = rig.plug(SessionRig::bootloader(0, 1000, 1000));
    auto session = rig.attach(device);
    QVERIFY(session);
    QSignalSpy infoChanged(session.get(), &DeviceSession::infoChanged);

    // An info report of its own, with values that would wreck the run, comes in mid-run.
    const protocol::InfoValues other{500, 10, 10};
    RecordingObserver progress;
    // The report is sent after the first write, with most of the writing and all of the reading
    // still ahead. A run that looked up the values anew would read 10 bytes instead of 1000 and
    // end as a mismatch or worse.
    progress.onAdvance = [&](Stage stage, std::uint64_t bytes) {
        if (stage == Stage::Write && bytes == 60)
            device->sendInput(infoPayload(other));
    };
    const OperationResult result = session->program(patternImage(1000), progress);

    QCOMPARE(result.outcome, Outcome::Verified);
    QCOMPARE(result.values, checked);
    QCOMPARE(result.bytesRead, std::uint64_t(1000));
    // The session itself does take the new values in; the run's result keeps the ones it started
    // with.
    QCOMPARE(session->values(), other);
    // The spy was set up after attach(), so that first info report is not in its count. The signal
    // may have come during the run or may still be on its way, hence the wait.
    QVERIFY(infoChanged.count() >= 1 || infoChanged.wait(1000));
}

void SessionOperationsTest::attachOutcomes_data()
{
    QTest::addColumn<int>("openError");
    QTest::addColumn<bool>("heldElsewhere");
    QTest::addColumn<bool>("withFault");
    QTest::addColumn<Fault>("fault");
    QTest::addColumn<QString>("outcome");
    QTest::addColumn<QString>("refusal");
    QTest::addColumn<int>("systemError");
    QTest::newRow("answered") << 0 << false << false << Fault{} << "Done" << "None" << 0;
    QTest::newRow("no access") << EACCES << false << false << Fault{} << "Refused" << "NoAccess"
                               << EACCES;
    QTest::newRow("in use by another program")
        << 0 << true << false << Fault{} << "Refused" << "InUse" << EWOULDBLOCK;
    QTest::newRow("info unanswered")
        << 0 << false << true << fault(Fault::Kind::NoReply, CommandCode::CMD_Info) << "NoReply"
        << "None" << 0;
    QTest::newRow("info write fails")
        << 0 << false << true
        << fault(Fault::Kind::WriteFailure, CommandCode::CMD_Info, 0, EIO) << "WriteFailed"
        << "None" << EIO;
}

void SessionOperationsTest::attachOutcomes()
{
    QFETCH(int, openError);
    QFETCH(bool, heldElsewhere);
    QFETCH(bool, withFault);
    QFETCH(Fault, fault);
    QFETCH(QString, outcome);
    QFETCH(QString, refusal);
    QFETCH(int, systemError);

    SessionRig rig;
    VirtualDeviceConfig config = SessionRig::bootloader(16, 2000, 3000);
    config.openError = openError;
    auto device = rig.plug(config);
    if (withFault)
        device->addFault(fault);
    // Another program's controller over the same devices, holding this one open.
    HidCtl otherProgram(rig.backend);
    // The other controller finds devices on its own, so the test waits until it has listed this
    // one. Its open() gives a false value on success, which is why the check negates it.
    if (heldElsewhere) {
        QVERIFY(QTest::qWaitFor([&] { return otherProgram.deviceCount() == 1; }, 2000));
        HidDevice* held = otherProgram.reserveNext();
        QVERIFY(held && !held->open());
    }
    // The reservation belongs to this rig's controller, so it succeeds even while the other one
    // holds the device. The conflict shows up later, when attach() opens it.
    HidDevice* hid = rig.reserve(*device);
    QVERIFY(hid);
    auto session = rig.session(hid);

    const OperationResult result = session->attach();

    QCOMPARE(outcomeName(result.outcome), qPrintable(outcome));
    QCOMPARE(result.systemErrorCode(), systemError);
    QCOMPARE(refusalName(result.refusal), qPrintable(refusal));
    // The error says what the session was doing: opening, finding it held, or writing.
    if (systemError != 0) {
        const SystemError::Action action = refusal == "InUse"    ? SystemError::Action::Claim
                                           : refusal == "NoAccess" ? SystemError::Action::Open
                                                                   : SystemError::Action::Write;
        QCOMPARE(result.systemError->action, action);
        QCOMPARE(result.systemError->inUse(), refusal == "InUse");
    }
    // A refused open sends nothing; a failed write is not taken.
    QCOMPARE(device->receivedCount(), std::size_t(outcome == "Done" || outcome == "NoReply"));
    QCOMPARE(session->hasInfo(), outcome == "Done");
    if (outcome == "Done") {
        QCOMPARE(result.values, (protocol::InfoValues{16, 2000, 3000}));
        QCOMPARE(device->inputBufferCount(), DeviceSession::kInputBuffers);
    }
}

void SessionOperationsTest::replyNobodyAwaitsIsTakenInAtOnce()
{
    SessionRig rig;
    auto device = rig.plug(SessionRig::bootloader(0, 1000, 1000));
    auto session = rig.attach(device);
    QVERIFY(session);

    // An erase reply nobody asked for, while no exchange waits: taken in as it comes.
    BootloaderCore core;
    // The core builds a genuine erase reply, and the device sends it without having been asked.
    device->sendInput(*core.handle(protocol::buildCommand(CommandCode::CMD_Erase)));
    QVERIFY(QTest::qWaitFor([&] { return session->flag(ReplyFlag::Erase); }, 1000));

    // So it cannot pass for the reply to the next erase, which never comes.
    device->addFault(fault(Fault::Kind::NoReply, CommandCode::CMD_Erase));
    // The flag is still set from the stray reply. If SendReport took it as it stands, this would
    // return Answered at once; the timeout shows that a reply from before the request does not
    // count.
    const Exchange exchange = session->SendReport(
        protocol::buildCommand(CommandCode::CMD_Erase), ReplyFlag::Erase);
    QCOMPARE(exchange, Exchange::TimedOut);
}

void SessionOperationsTest::nestedWaitKeepsItsOwnDeadline()
{
    SessionRig rig;
    auto device = rig.plug(SessionRig::bootloader(0, 1000, 1000));
    HidDevice* hid = rig.reserve(*device);
    QVERIFY(hid);
    constexpr auto kTimeout = 600ms;
    // Opened by hand because the rig's attach() has no parameter for the timeout. The longer one
    // leaves room for a second wait inside the first.
    auto session = rig.session(hid, kTimeout);
    QCOMPARE(session->attach().outcome, Outcome::Done);
    device->addFault(fault(Fault::Kind::NoReply, CommandCode::CMD_Erase));

    // A wait inside the erase's wait (an event handled while it sleeps asks for the info).
    Exchange inner = Exchange::NoDevice;
    // Fires 300 ms into the erase's wait and is handled inside it, so requestInfo() starts a
    // second wait on top of the first. The starting value NoDevice makes the check below fail if
    // the timer never fired.
    QTimer::singleShot(kTimeout / 2, session.get(), [&] { inner = session->requestInfo(); });
    QElapsedTimer clock;
    clock.start();
    const Exchange outer =
        session->SendReport(protocol::buildCommand(CommandCode::CMD_Erase), ReplyFlag::Erase);
    const auto elapsed = std::chrono::milliseconds(clock.elapsed());

    // The inner wait must get its own reply although the outer one is still open, and that reply
    // must not end the outer wait, which is for the erase.
    QCOMPARE(inner, Exchange::Answered);
    QCOMPARE(outer, Exchange::TimedOut);
    // The erase's wait ends at its own deadline (the rest of its time is restarted in whole
    // milliseconds), not a whole timeout after the inner one.
    QVERIFY2(elapsed >= kTimeout - 2ms && elapsed < kTimeout + kTimeout / 3,
             qPrintable(QString::number(elapsed.count())));
}

// Runs the tests with a QCoreApplication, which provides the event loop the waits and timers need
// without any GUI. The moc file has to be included here because the Q_OBJECT class is declared in
// this source file.
QTEST_GUILESS_MAIN(SessionOperationsTest)
#include "test_session_operations.moc"
