// SPDX-FileCopyrightText: 2026 ZELMORA BootLoader developers
// SPDX-License-Identifier: Apache-2.0

// The picture of the window's progress bar: a sunken frame, a margin of the face colour and a
// solid fill in the highlight colour as wide as the position, the same under every style and
// still while nothing changes.

#include "TestRig.h"

#include <QStyle>
#include <QStyleFactory>

#include <memory>

namespace {

// Why a pixel of `shot` is not what the plain bar puts there, or an empty string.
QString pictureFault(const QImage& shot, const QPalette& colours, int fillWidth)
{
    const int right = shot.width() - 1;
    const int bottom = shot.height() - 1;
    const QRgb dark = colours.color(QPalette::Dark).rgb();
    const QRgb light = colours.color(QPalette::Light).rgb();
    const QRgb face = colours.color(QPalette::Button).rgb();
    const QRgb fill = colours.color(QPalette::Highlight).rgb();
    for (int y = 0; y <= bottom; ++y) {
        for (int x = 0; x <= right; ++x) {
            const QRgb pixel = shot.pixel(x, y);
            QRgb expected;
            if ((x == right && y == 0) || (x == 0 && y == bottom)) {
                // Where the dark and the light edges meet, either may win.
                if (pixel == dark || pixel == light)
                    continue;
                expected = dark;
            } else if (x == 0 || y == 0) {
                expected = dark; // sunken: shadowed above and on the left
            } else if (x == right || y == bottom) {
                expected = light;
            } else if (x == 1 || y == 1 || x == right - 1 || y == bottom - 1) {
                expected = face;
            } else {
                expected = x - 2 < fillWidth ? fill : face;
            }
            if (pixel != expected)
                return QStringLiteral("pixel (%1, %2) is #%3, not #%4")
                    .arg(x)
                    .arg(y)
                    .arg(pixel & 0xFFFFFF, 6, 16, QLatin1Char('0'))
                    .arg(expected & 0xFFFFFF, 6, 16, QLatin1Char('0'));
        }
    }
    return {};
}

} // namespace

class BarPictureTest : public QObject
{
    Q_OBJECT
private slots:
    void fillFollowsThePosition_data()
    {
        QTest::addColumn<int>("maximum");
        QTest::addColumn<int>("value");
        QTest::addColumn<int>("fillWidth"); // of the 485 pixels inside frame and margin

        QTest::newRow("empty") << 100 << 0 << 0;
        QTest::newRow("one step") << 100 << 1 << 4;
        QTest::newRow("halfway") << 100 << 50 << 242;
        QTest::newRow("one step short") << 100 << 99 << 480;
        QTest::newRow("full") << 100 << 100 << 485;
        QTest::newRow("a third of a short phase") << 3 << 1 << 161;
        QTest::newRow("an empty phase") << 1 << 0 << 0;
        QTest::newRow("a one-report phase, done") << 1 << 1 << 485;
    }

    void fillFollowsThePosition()
    {
        QFETCH(int, maximum);
        QFETCH(int, value);
        QFETCH(int, fillWidth);

        TestRig rig;
        auto device = rig.attachBootloader();
        QProgressBar& bar = *rig.form->progressBar();
        QVERIFY(bar.isVisible());
        const QPalette& colours = bar.palette();
        QVERIFY(colours.color(QPalette::Highlight) != colours.color(QPalette::Button));
        QVERIFY(colours.color(QPalette::Dark) != colours.color(QPalette::Light));

        bar.setRange(0, maximum);
        bar.setValue(value);
        const QImage shot = bar.grab().toImage();
        QCOMPARE(shot.size(), QSize(489, 16));
        const QString fault = pictureFault(shot, colours, fillWidth);
        QVERIFY2(fault.isEmpty(), qPrintable(fault));
    }

    void sameUnderEveryStyleAndStill()
    {
        TestRig rig;
        auto device = rig.attachBootloader();
        QProgressBar& bar = *rig.form->progressBar();
        bar.setValue(37); // in the middle of a phase, where a style may animate
        const QImage first = bar.grab().toImage();
        QTest::qWait(200);
        QCOMPARE(bar.grab().toImage(), first);

        for (const QString& name : QStyleFactory::keys()) {
            std::unique_ptr<QStyle> style(QStyleFactory::create(name));
            QVERIFY2(style, qPrintable(name));
            bar.setStyle(style.get());
            QVERIFY2(bar.grab().toImage() == first, qPrintable(name));
            bar.setStyle(nullptr);
        }
    }
};

QTEST_MAIN(BarPictureTest)
#include "test_bar_picture.moc"
