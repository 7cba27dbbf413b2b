// SPDX-FileCopyrightText: 2026 ZELMORA BootLoader developers
// SPDX-License-Identifier: Apache-2.0

// Report layout, info decoding, chunking and the device side's answers, byte for byte.

#include "BootloaderCore.h"
#include "Protocol.h"

#include <QTest>

#include <numeric>

using namespace protocol;

// Each slot ending in _data fills the table for the slot it is named after, which Qt Test then
// runs once per row; the other slots run once. No slot leaves state behind for another, so they
// can run alone or in any order.
class ProtocolTest : public QObject
{
    Q_OBJECT
private slots:
    void dataReportsCarryOffsetLowByteFirst_data()
    {
        QTest::addColumn<int>("offset");
        QTest::addColumn<int>("low");
        QTest::addColumn<int>("high");
        QTest::newRow("0") << 0 << 0x00 << 0x00;
        QTest::newRow("256") << 256 << 0x00 << 0x01;
        // Two different bytes, so swapped halves show: 0x1234 must give 0x34, then 0x12.
        QTest::newRow("0x1234") << 0x1234 << 0x34 << 0x12;
        // 0xFFF0, the last multiple of 60 that fits in 16 bits: 1092 * 60 = 65520, and the next,
        // 65580, is past 65535.
        QTest::newRow("65520") << 65520 << 0xF0 << 0xFF;
    }
    void dataReportsCarryOffsetLowByteFirst()
    {
        QFETCH(int, offset);
        QFETCH(int, low);
        QFETCH(int, high);
        const Report write = buildWrite(std::uint16_t(offset), {});
        const Report read = buildRead(std::uint16_t(offset), 60);
        for (const Report& r : {write, read}) {
            QCOMPARE(r[out::OffsetLow], low);
            QCOMPARE(r[out::OffsetHigh], high);
        }
        QCOMPARE(write[out::Command], 0x82);
        QCOMPARE(read[out::Command], 0x83);
        QCOMPARE(read[out::Count], 60);
    }

    void writeReportLayout()
    {
        // n = 0 is a valid write: offset and count set, nothing else.
        const Report empty = buildWrite(0x0102, {});
        Report expected{};
        expected[1] = 0x82;
        expected[2] = 0x02;
        expected[3] = 0x01;
        // Comparing whole reports makes a stray byte anywhere fail, not just one in the fields set
        // above.
        QCOMPARE(empty, expected);

        std::vector<Byte> data(60);
        // Counts from 1 to 60, so no data byte is zero or repeated and a shifted or missing one
        // cannot pass.
        std::iota(data.begin(), data.end(), Byte(1));
        const Report full = buildWrite(60, data);
        QCOMPARE(full[0], 0);
        QCOMPARE(full[out::Count], 60);
        QVERIFY(std::equal(data.begin(), data.end(), full.begin() + out::Data));
        QVERIFY(std::all_of(full.begin() + out::Data + 60, full.end(), [](Byte b) { return b == 0; }));
    }

    void commandReportsAreZeroButTheCode()
    {
        for (auto code : {CommandCode::CMD_Info, CommandCode::CMD_Erase}) {
            // Value-initialised to zeros, so byte 0 and everything after the code must be zero
            // too.
            Report expected{};
            expected[1] = Byte(code);
            QCOMPARE(buildCommand(code), expected);
        }
    }

    void infoDecoding_data()
    {
        QTest::addColumn<QByteArray>("payload");
        QTest::addColumn<uint>("imageStart");
        QTest::addColumn<uint>("readLength");
        QTest::addColumn<uint>("verifyEnd");
        QByteArray p(64, 0);
        p[0] = char(0x80);
        QTest::newRow("all zero") << p << 0u << 0u << 0u;
        QByteArray q = p;
        q[1] = 0x00; q[2] = 0x08; q[3] = 0x00;               // 2048
        // Three bytes, lowest first: 0x2C + 0x01 * 65536 = 44 + 65536 = 65580, more than two bytes
        // could hold.
        q[4] = 0x2C; q[5] = 0x00; q[6] = 0x01;               // 65580
        // Filled with a nonzero value so that a field decoded from the wrong place comes out
        // wrong.
        q[7] = q[8] = q[9] = q[10] = q[11] = char(0xEE);     // not read
        q[12] = char(0xFF); q[13] = char(0xFF); q[14] = 0x00; // 65535
        QTest::newRow("2048/65580/65535") << q << 2048u << 65580u << 65535u;
        QByteArray r = p;
        // Only the top byte of each field is set: it must be shifted by 16 as unsigned, since sign
        // extension would spoil 0xFF0000.
        r[3] = char(0xFF); r[6] = char(0xFF); r[14] = char(0xFF);
        QTest::newRow("high bytes") << r << 0xFF0000u << 0xFF0000u << 0xFF0000u;
        // Ends after the lowest byte of ImageStart: that byte still counts, giving 1, and the
        // absent ones are taken as 0 instead of being read past the end.
        QTest::newRow("short payload reads as zero") << QByteArray("\x80\x01", 2) << 1u << 0u << 0u;
    }
    void infoDecoding()
    {
        QFETCH(QByteArray, payload);
        const InfoValues v = decodeInfo(std::span(reinterpret_cast<const Byte*>(payload.data()),
                                                  std::size_t(payload.size())));
        QTEST(uint(v.ImageStart), "imageStart");
        QTEST(uint(v.ReadLength), "readLength");
        QTEST(uint(v.VerifyEnd), "verifyEnd");
    }

    void replyCodes()
    {
        // Tries all 256 byte values, so both edges are covered: 0x7F and 0x84 must give no code.
        for (int code = 0; code < 256; ++code) {
            const Byte b[1] = {Byte(code)};
            QCOMPARE(replyCode(b).has_value(), code >= 0x80 && code <= 0x83);
        }
        QVERIFY(!replyCode({}).has_value());
    }

    void readDataNeverLeavesThePayload()
    {
        std::vector<Byte> payload(64);
        // Each byte holds its own index, so a front value of 4 below proves that the data starts
        // at index 4.
        std::iota(payload.begin(), payload.end(), Byte(0));
        QCOMPARE(readData(payload, 60).size(), 60u);
        QCOMPARE(readData(payload, 60).front(), 4);
        // The count asked for is cut to what is there: 10 - 4 = 6. With 3 bytes the payload ends
        // before the data starts, and the result must be empty, not a wrapped-around size.
        QCOMPARE(readData(std::span(payload).first(10), 60).size(), 6u);
        QCOMPARE(readData(std::span(payload).first(3), 60).size(), 0u);
    }

    void chunkPlans_data()
    {
        QTest::addColumn<int>("total");
        QTest::addColumn<QList<int>>("counts");
        // Nothing to transfer still makes one chunk, with count 0.
        QTest::newRow("empty") << 0 << QList<int>{0};
        QTest::newRow("130") << 130 << QList<int>{60, 60, 10};
        // An exact multiple of 60 gets no empty chunk at the end.
        QTest::newRow("120") << 120 << QList<int>{60, 60};
        QTest::newRow("1") << 1 << QList<int>{1};
    }
    void chunkPlans()
    {
        QFETCH(int, total);
        QFETCH(QList<int>, counts);
        const ChunkPlan plan{std::size_t(total)};
        QCOMPARE(int(plan.size()), counts.size());
        for (int i = 0; i < counts.size(); ++i) {
            QCOMPARE(int(plan[std::size_t(i)].offset), i * 60);
            QCOMPARE(int(plan[std::size_t(i)].count), counts[i]);
        }
    }

    void largestTransferEndsAtTheLastOffsetThatFits()
    {
        const ChunkPlan plan(kMaxTransfer);
        // The last chunk has index 1092 and starts at 1092 * 60 = 65520; one more would need
        // offset 65580, which 16 bits cannot carry.
        QCOMPARE(plan.size(), 1093u);
        QCOMPARE(int(plan[plan.size() - 1].offset), 65520);
        QCOMPARE(int(plan[plan.size() - 1].count), 60);
    }

    void deviceSideWritesAtImageStartAndReadsFromZero()
    {
        BootloaderCore core({2048, 200, 4000}, 8192);
        const auto info = core.handle(buildCommand(CommandCode::CMD_Info));
        QVERIFY(info);
        QCOMPARE(decodeInfo(*info), (InfoValues{2048, 200, 4000}));

        QVERIFY(core.handle(buildCommand(CommandCode::CMD_Erase)));
        // Erasing covers the whole flash, the part below ImageStart included.
        QVERIFY(std::all_of(core.flash().begin(), core.flash().end(), [](Byte b) { return b == 0xFF; }));

        const std::vector<Byte> data{1, 2, 3};
        const auto ack = core.handle(buildWrite(60, data));
        QVERIFY(ack);
        // Replies start with the code at index 0, whereas in the reports sent it sits at index 1.
        QCOMPARE((*ack)[0], 0x82);
        // Write offsets count from ImageStart, so 60 lands at 2048 + 60 = 2108.
        QCOMPARE(core.flash()[2048 + 60], 1);
        QCOMPARE(core.flash()[2048 + 62], 3);

        // Read offsets count from the start of flash, so ImageStart has to be added to get the
        // same bytes back.
        const auto read = core.handle(buildRead(2048 + 60, 3));
        QVERIFY(read);
        QCOMPARE((*read)[0], 0x83);
        QCOMPARE((*read)[4], 1);
        QCOMPARE((*read)[6], 3);
        // An unknown command gets no reply at all.
        QVERIFY(!core.handle(Report{0, 0x42}));
    }
};

// No application object is created: nothing here needs an event loop.
QTEST_APPLESS_MAIN(ProtocolTest)
#include "test_protocol.moc"
