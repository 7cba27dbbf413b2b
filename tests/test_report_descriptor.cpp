// SPDX-FileCopyrightText: 2026 ZELMORA BootLoader developers
// SPDX-License-Identifier: Apache-2.0

// Report lengths from report descriptors, checked against what the Windows HID stack reports
// for the same descriptors.

#include "ReportDescriptor.h"

#include <QByteArray>
#include <QTest>

namespace {

std::span<const std::uint8_t> bytes(const QByteArray& data)
{
    return {reinterpret_cast<const std::uint8_t*>(data.constData()),
            static_cast<std::size_t>(data.size())};
}

// The byte tables below are written as hex with the items separated by spaces.
QByteArray descriptor(const char* hex)
{
    return QByteArray::fromHex(hex);
}

// A vendor-defined device with one 64-byte report each way and no report IDs.
const char* const kVendorPlain = "06 00FF 09 01 A1 01"
                                 " 15 00 26 FF00 75 08 95 40 09 01 81 02"
                                 " 09 01 91 02"
                                 " C0";

// A vendor-defined device with report IDs: 1 is a 64-byte input, 2 a 32-byte output.
const char* const kVendorWithIds = "06 00FF 09 01 A1 01"
                                   " 85 01 75 08 95 40 09 01 81 02"
                                   " 85 02 75 08 95 20 09 01 91 02"
                                   " C0";

// The boot keyboard: modifiers, a reserved byte and six key codes in; five LEDs and three
// padding bits out.
const char* const kBootKeyboard = "05 01 09 06 A1 01"
                                  " 05 07 19 E0 29 E7 15 00 25 01 75 01 95 08 81 02"
                                  " 95 01 75 08 81 01"
                                  " 95 05 75 01 05 08 19 01 29 05 91 02"
                                  " 95 01 75 03 91 01"
                                  " 95 06 75 08 15 00 25 65 05 07 19 00 29 65 81 00"
                                  " C0";

} // namespace

class TestReportDescriptor : public QObject
{
    Q_OBJECT
private slots:
    void lengths_data();
    void lengths();
    void everyPrefixParsesWithinBounds();
};

void TestReportDescriptor::lengths_data()
{
    QTest::addColumn<QByteArray>("data");
    QTest::addColumn<int>("input");
    QTest::addColumn<int>("output");
    QTest::addColumn<bool>("usesIds");

    QTest::newRow("vendor, no report IDs") << descriptor(kVendorPlain) << 65 << 65 << false;
    QTest::newRow("vendor, report IDs") << descriptor(kVendorWithIds) << 65 << 33 << true;
    QTest::newRow("boot keyboard") << descriptor(kBootKeyboard) << 9 << 2 << false;
    QTest::newRow("empty") << QByteArray() << 0 << 0 << false;

    // The longest report wins, and the items of one report add up.
    QTest::newRow("longest of several IDs")
        << descriptor("75 08 85 01 95 08 81 02 85 02 95 10 81 02 85 03 95 04 81 02"
                      " 85 01 95 0C 81 02")
        << 21 << 0 << true;
    // Bits are rounded up per report, not per item: two 4-bit fields share one byte.
    QTest::newRow("bits round per report")
        << descriptor("75 04 95 01 81 02 81 02") << 2 << 0 << false;
    QTest::newRow("odd bit count rounds up") << descriptor("75 01 95 0C 91 02") << 0 << 3 << false;
    // Feature reports are not input or output reports.
    QTest::newRow("feature not counted")
        << descriptor("75 08 95 40 B1 02 95 02 81 02") << 3 << 0 << false;

    // Item data of every width, little-endian.
    QTest::newRow("zero-size item means 0")
        << descriptor("75 08 95 40 94 81 02") << 1 << 0 << false;
    QTest::newRow("two-byte count") << descriptor("75 08 96 0001 81 02") << 257 << 0 << false;
    QTest::newRow("four-byte count") << descriptor("75 08 97 40000000 91 02") << 0 << 65 << false;
    QTest::newRow("huge report saturates")
        << descriptor("77 FFFFFFFF 97 FFFFFFFF 81 02 81 02") << 65535 << 0 << false;

    // Push keeps size, count and ID; Pop brings them back.
    QTest::newRow("pop restores size and count")
        << descriptor("75 08 95 40 A4 75 01 95 08 81 02 B4 91 02") << 2 << 65 << false;
    QTest::newRow("pop restores report ID")
        << descriptor("85 01 75 08 95 04 A4 85 02 95 10 81 02 B4 81 02") << 17 << 0 << true;
    QTest::newRow("nested push") << descriptor("75 08 95 02 A4 95 04 A4 95 08 B4 81 02 B4 91 02")
                                 << 5 << 3 << false;
    QTest::newRow("unmatched pop ignored")
        << descriptor("B4 75 08 95 40 81 02") << 65 << 0 << false;

    // A long item is skipped whole, whatever its data looks like.
    QTest::newRow("long item skipped")
        << descriptor("FE 02 00 85 05 75 08 95 02 81 02") << 3 << 0 << false;

    // Truncated descriptors give what was complete before the cut.
    QByteArray cutInOutput = descriptor(kVendorPlain);
    cutInOutput.chop(2); // the Output item's data byte and End Collection
    QTest::newRow("cut before item data") << cutInOutput << 65 << 0 << false;
    QTest::newRow("cut inside two-byte data")
        << descriptor("75 08 95 02 81 02 26 FF") << 3 << 0 << false;
    QTest::newRow("cut inside four-byte data")
        << descriptor("75 08 95 02 81 02 97 40 00") << 3 << 0 << false;
    QTest::newRow("cut inside long item")
        << descriptor("75 08 95 02 81 02 FE 05 00 11 22") << 3 << 0 << false;
    QTest::newRow("cut after long item prefix")
        << descriptor("75 08 95 02 81 02 FE") << 3 << 0 << false;
}

void TestReportDescriptor::lengths()
{
    QFETCH(QByteArray, data);
    QFETCH(int, input);
    QFETCH(int, output);
    QFETCH(bool, usesIds);

    const ParsedReportLengths parsed = parseReportDescriptor(bytes(data));
    QCOMPARE(int(parsed.input), input);
    QCOMPARE(int(parsed.output), output);
    QCOMPARE(parsed.usesReportIds, usesIds);
}

// Each prefix is copied into a buffer of its own size, so a sanitizer build catches any read
// past the end; lengths only grow as more of a descriptor is seen.
void TestReportDescriptor::everyPrefixParsesWithinBounds()
{
    for (const char* hex : {kVendorPlain, kVendorWithIds, kBootKeyboard}) {
        const QByteArray full = descriptor(hex);
        const ParsedReportLengths whole = parseReportDescriptor(bytes(full));
        for (qsizetype length = 0; length <= full.size(); ++length) {
            const std::vector<std::uint8_t> prefix(full.begin(), full.begin() + length);
            const ParsedReportLengths parsed = parseReportDescriptor(prefix);
            QVERIFY2(parsed.input <= whole.input && parsed.output <= whole.output,
                     qPrintable(QStringLiteral("prefix of %1 bytes of %2").arg(length).arg(hex)));
        }
    }
}

QTEST_APPLESS_MAIN(TestReportDescriptor)
#include "test_report_descriptor.moc"
