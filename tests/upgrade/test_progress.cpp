// SPDX-FileCopyrightText: 2026 ZELMORA BootLoader developers
// SPDX-License-Identifier: Apache-2.0

// Progress pacing on the window's own bar: how a phase's count becomes the bar's maximum and
// how its ticks become steps.

#include "TestRig.h"

#include <QSignalSpy>

Q_DECLARE_METATYPE(ProgressUnit)

class TestProgress : public QObject
{
    Q_OBJECT
private slots:
    void pacing_data();
    void pacing();
    void barIsNeverBusy_data();
    void barIsNeverBusy();
};

void TestProgress::pacing_data()
{
    QTest::addColumn<quint64>("count");
    QTest::addColumn<ProgressUnit>("unit");
    QTest::addColumn<int>("ticks");
    QTest::addColumn<int>("maximum");
    QTest::addColumn<quint64>("divisor");
    QTest::addColumn<int>("position");

    const auto B = ProgressUnit::Byte;
    const auto R = ProgressUnit::Report;
    //                                         count  unit ticks  max  div  position
    QTest::newRow("0 bytes never steps")        << 0ull    << B << 10   << 0   << 1ull << 0;
    QTest::newRow("100 bytes, halfway")         << 100ull  << B << 50   << 100 << 1ull << 50;
    QTest::newRow("100 bytes, one step a tick") << 100ull  << B << 100  << 100 << 1ull << 100;
    QTest::newRow("101 bytes")                  << 101ull  << B << 101  << 100 << 1ull << 100;
    QTest::newRow("250 bytes, 199 ticks")       << 250ull  << B << 199  << 100 << 2ull << 99;
    QTest::newRow("250 bytes stops at 100")     << 250ull  << B << 250  << 100 << 2ull << 100;
    QTest::newRow("1000 bytes")                 << 1000ull << B << 1000 << 100 << 10ull << 100;
    QTest::newRow("5000 bytes in reports")      << 5000ull << R << 84   << 100 << 0ull << 84;
    QTest::newRow("5999 bytes in reports")      << 5999ull << R << 100  << 100 << 0ull << 100;
    QTest::newRow("5000 bytes, extra reports")  << 5000ull << R << 500  << 100 << 0ull << 100;
    QTest::newRow("6000 bytes in reports")      << 6000ull << R << 100  << 100 << 1ull << 100;
    QTest::newRow("12000 bytes in reports")     << 12000ull << R << 101 << 100 << 2ull << 50;
    QTest::newRow("100 bytes in reports")       << 100ull  << R << 2    << 100 << 1ull << 2;
    QTest::newRow("100 bytes, many ticks")      << 100ull  << B << 1000 << 100 << 1ull << 100;
    QTest::newRow("0 in reports")               << 0ull    << R << 3    << 0   << 1ull << 0;
}

void TestProgress::pacing()
{
    QFETCH(quint64, count);
    QFETCH(ProgressUnit, unit);
    QFETCH(int, ticks);
    QFETCH(int, maximum);
    QFETCH(quint64, divisor);
    QFETCH(int, position);

    TestRig rig;
    QProgressBar& bar = *rig.form->progressBar();
    ProgressPacer& pacer = rig.form->progress();
    // Left over from an earlier phase: the start must put the bar back at 0.
    bar.setRange(0, 100);
    bar.setValue(37);

    pacer.ProgressStart(count, unit);
    QCOMPARE(pacer.maximum(), maximum);
    QCOMPARE(bar.minimum(), 0);
    // A maximum of 0 is shown as an empty bar: Qt would draw a range of 0..0 as busy.
    QCOMPARE(bar.maximum(), std::max(maximum, 1));
    QCOMPARE(bar.value(), 0);
    QCOMPARE(pacer.progressDivisor(), divisor);
    QCOMPARE(pacer.progressCount(), 0ull);

    QSignalSpy steps(&bar, &QProgressBar::valueChanged);
    int highest = bar.value();
    for (int i = 0; i < ticks; ++i) {
        pacer.ProgressTick();
        highest = std::max(highest, bar.value());
    }
    QCOMPARE(bar.value(), position);
    QVERIFY2(highest <= pacer.maximum(), "the position went above the maximum");
    // Each step moves the bar by exactly one.
    QCOMPARE(steps.count(), position);
    for (int i = 0; i < steps.count(); ++i)
        QCOMPARE(steps.at(i).at(0).toInt(), i + 1);
}

void TestProgress::barIsNeverBusy_data()
{
    QTest::addColumn<int>("imageStart");
    QTest::addColumn<int>("readLength");
    QTest::addColumn<int>("verifyEnd");
    QTest::addColumn<int>("imageSize");
    QTest::addColumn<QString>("phase"); // the step line of the phase counted from 0

    QTest::newRow("ReadLength 0") << 0 << 0 << 100 << 100 << "Odczyt...";
    QTest::newRow("VerifyEnd 0") << 0 << 100 << 0 << 100 << "Weryfikacja...";
    QTest::newRow("VerifyEnd 1") << 0 << 100 << 1 << 100 << "Weryfikacja...";
    QTest::newRow("one-byte image") << 0 << 1 << 100 << 1 << "Weryfikacja...";
}

void TestProgress::barIsNeverBusy()
{
    QFETCH(int, imageStart);
    QFETCH(int, readLength);
    QFETCH(int, verifyEnd);
    QFETCH(int, imageSize);
    QFETCH(QString, phase);

    TestRig rig;
    auto device = rig.attachBootloader(TestRig::bootloader(std::uint32_t(imageStart),
                                                           std::uint32_t(readLength),
                                                           std::uint32_t(verifyEnd)));
    QProgressBar& bar = *rig.form->progressBar();
    ProgressPacer& pacer = rig.form->progress();
    // Each step line is appended right after its phase has set up the bar.
    QStringList busyIn;
    bool phaseSeen = false;
    QObject scope;
    connect(&rig.form->statusLog(), &StatusLog::changed, &scope, [&] {
        const QStringList log = rig.log();
        if (log.isEmpty()) // cleared, about to be filled again
            return;
        const QString last = log.back();
        if (last.startsWith(phase) && last.endsWith(u' ')) { // the step line, not yet ended
            phaseSeen = true;
            QCOMPARE(pacer.maximum(), 0);
        }
        if (bar.minimum() == bar.maximum())
            busyIn << last;
    });
    rig.dialogs.choose(rig.writeFile(QStringLiteral("image.upg"), patternImage(imageSize)));

    rig.form->programButton()->click();

    QCOMPARE(rig.log().back(), QStringLiteral("KONIEC."));
    QVERIFY(phaseSeen);
    QVERIFY2(busyIn.isEmpty(), qPrintable(busyIn.join(u'|')));
    QVERIFY(bar.minimum() < bar.maximum());
    QCOMPARE(bar.value(), 0);

    // Nor once the device is attached again.
    rig.backend.unplug(device);
    QVERIFY(QTest::qWaitFor([&] { return !rig.form->link().attached(); }));
    rig.backend.replug(*device);
    QVERIFY(QTest::qWaitFor([&] { return rig.buttonsEnabled(); }));
    QVERIFY(bar.isVisible());
    QVERIFY(bar.minimum() < bar.maximum());
    QCOMPARE(bar.value(), 0);
}

QTEST_MAIN(TestProgress)
#include "test_progress.moc"
