// SPDX-FileCopyrightText: 2026 ZELMORA BootLoader developers
// SPDX-License-Identifier: Apache-2.0

// The window as the user first sees it, its closing, and the application's error report.

#include "ErrorReport.h"
#include "Operation.h"
#include "QtDialogs.h"
#include "StatusLogView.h"
#include "TestRig.h"
#include "TransparentImage.h"

#include <QKeySequence>
#include <QScrollBar>
#include <QTextBlock>

namespace {
// Drives a real TForm1 over a virtual HID backend and scripted dialogs, then compares its widgets,
// status log and device link with the expected state. A typical test builds a TestRig, lets it
// settle or attaches a simulated bootloader, acts through clicks, keys or direct calls, and reads
// the outcome back from the form and from what the rig recorded. The log and the memo that shows
// it are checked in both directions, since either can change the other. Keyboard tests need the
// window active and the focus set before a key is sent, and scripted dialog answers must be queued
// before the action that opens the dialog.
struct ButtonRow
{
    // Object name passed to findChild, so renaming the widget breaks its row; it also serves as
    // the failure message.
    const char* name;
    // Compared with the raw button text, so the ampersand that marks the accelerator is part of
    // it.
    QString caption;
    QRect geometry;
    bool enabled;
    // The shortcut Qt derives from the caption: "&Kasowanie" gives Alt+K.
    QKeySequence accelerator;
};
} // namespace

// Qt Test runs the private slots as tests, and a slot whose name ends in _data supplies the rows
// for the slot named before the suffix.
class WindowTest : public QObject
{
    Q_OBJECT
private slots:
    // No device is plugged in here, which is why the two action buttons are expected disabled and
    // only BT_Zamknij enabled.
    void controlsAtStart()
    {
        TestRig rig;
        rig.settle();
        TForm1& form = *rig.form;
        QCOMPARE(form.windowTitle(), QStringLiteral("ZELMORA BootLoader V1.1"));
        QCOMPARE(form.size(), QSize(489, 181));
        QCOMPARE(form.minimumSize(), form.maximumSize()); // not resizable
        const Qt::WindowFlags flags = form.windowFlags();
        QVERIFY(flags & Qt::WindowCloseButtonHint);
        QVERIFY(flags & Qt::WindowSystemMenuHint);
        QVERIFY(!(flags & Qt::WindowMinimizeButtonHint));
        QVERIFY(!(flags & Qt::WindowMaximizeButtonHint));
        QCOMPARE(form.font().pixelSize(), 11);

        const ButtonRow buttons[] = {
            {"BT_Program", "&Programowanie", {8, 3, 87, 21}, false, QKeySequence(Qt::ALT | Qt::Key_P)},
            {"BT_Erase", "&Kasowanie", {8, 27, 87, 21}, false, QKeySequence(Qt::ALT | Qt::Key_K)},
            {"BT_Zamknij", "&Zamknij", {104, 3, 87, 21}, true, QKeySequence(Qt::ALT | Qt::Key_Z)},
        };
        for (const ButtonRow& row : buttons) {
            // A missing or renamed button yields null, which has to be ruled out before the
            // pointer is used below.
            auto* button = form.findChild<QPushButton*>(QLatin1String(row.name));
            QVERIFY2(button, row.name);
            QCOMPARE(button->text(), row.caption);
            QCOMPARE(button->geometry(), row.geometry);
            QCOMPARE(button->isEnabled(), row.enabled);
            QCOMPARE(QKeySequence::mnemonic(button->text()), row.accelerator);
        }

        QCOMPARE(form.logo()->geometry(), QRect(289, 0, 199, 53));
        QCOMPARE(form.progressBar()->geometry(), QRect(0, 55, 489, 16));
        QCOMPARE(form.progressBar()->minimum(), 0);
        QCOMPARE(form.progressBar()->maximum(), 100);
        // The bar has its range and place from the start but stays hidden until a bootloader is
        // attached.
        QVERIFY(!form.progressBar()->isVisible());
        // The boxes stack without a gap: the bar ends at 55 + 16 = 71, where the memo begins, and
        // the memo ends at 71 + 110 = 181, the height of the form.
        QCOMPARE(form.statusMemo()->geometry(), QRect(0, 71, 489, 110));
        QCOMPARE(form.statusMemo()->lineWrapMode(), QPlainTextEdit::WidgetWidth);
        QCOMPARE(form.statusMemo()->horizontalScrollBarPolicy(), Qt::ScrollBarAlwaysOff);
        QCOMPARE(form.statusMemo()->verticalScrollBarPolicy(), Qt::ScrollBarAlwaysOn);
        QVERIFY(!form.statusMemo()->isReadOnly());
        // A text document has at least one block, so the untouched log counts as one empty line,
        // not as an empty list, although the memo's text is empty.
        QCOMPARE(rig.log(), QStringList{QString()});
        QCOMPARE(form.statusMemo()->toPlainText(), QString());
    }

    // QTEST_MAIN creates a plain QApplication, so these process-wide values must have been set by
    // the time the rig exists.
    void applicationData()
    {
        TestRig rig;
        QCOMPARE(QGuiApplication::applicationDisplayName(), QStringLiteral("ZELMORA BootLoader V1.1"));
        QCOMPARE(QCoreApplication::applicationVersion(), QStringLiteral("1.0.0.187"));
        QCOMPARE(QCoreApplication::organizationName(), QStringLiteral("ZELMORA"));
        // Qt has no setter for a product version beside the application version, so it travels as
        // a dynamic property of the application object.
        QCOMPARE(qApp->property("productVersion").toString(), QStringLiteral("1.0.0.0"));
        const QIcon icon = QGuiApplication::windowIcon();
        QVERIFY(!icon.isNull());
        const QImage icon32(QStringLiteral(":/resources/icon32.png"));
        // A resource that is not linked in loads as a null image, whose size fails here.
        QCOMPARE(icon32.size(), QSize(32, 32));
        QVERIFY(icon32.hasAlphaChannel());
    }

    void logoIsStretchedWithItsBackgroundLeftOut()
    {
        TestRig rig;
        const TransparentImage& logo = *rig.form->logo();
        const QImage& picture = logo.picture();
        QCOMPARE(picture.size(), QSize(758, 213));
        QCOMPARE(picture.depth() == 24 || picture.format() == QImage::Format_RGB32, true);
        // The source picture must be opaque, so that the transparency checked below can come from
        // the masking alone.
        QVERIFY(!picture.hasAlphaChannel());

        const QImage& masked = logo.maskedPicture();
        // The bottom-left pixel defines the colour that is left out.
        const QRgb key = picture.pixel(0, picture.height() - 1);
        int transparent = 0;
        int opaque = 0;
        // A sample of every third pixel both ways: 253 columns by 71 rows, 17963 comparisons
        // instead of over 160000.
        for (int y = 0; y < picture.height(); y += 3) {
            for (int x = 0; x < picture.width(); x += 3) {
                // Only the 24 colour bits are compared, which keeps the alpha byte out of the
                // decision.
                const bool isKey = (picture.pixel(x, y) & 0xFFFFFF) == (key & 0xFFFFFF);
                QCOMPARE(qAlpha(masked.pixel(x, y)), isKey ? 0 : 255);
                (isKey ? transparent : opaque)++;
            }
        }
        // Without both counts above zero, a picture wholly of the key colour, or one with no key
        // colour beyond what was sampled, could pass the loop unnoticed.
        QVERIFY(transparent > 0);
        QVERIFY(opaque > 0);

        // Drawn over its whole box: the window's background shows where the key colour was.
        const QImage shot = rig.form->grab().toImage();
        const QColor face = rig.form->palette().color(QPalette::Button);
        // This is the bottom-left pixel of the logo's box (x 289, y 53 - 1 = 52), where the key
        // pixel of the stretched picture lands.
        QCOMPARE(shot.pixelColor(289, 52).rgb(), face.rgb());
    }

    // The form is assembled by hand instead of through TestRig because the device has to be
    // plugged in before the window exists.
    void startingWithTheBootloaderAlreadyConnected()
    {
        // Locals are destroyed in reverse order, so the form goes before the controller and
        // dialogs it was given, and the controller before its backend.
        VirtualHidBackend backend;
        auto bootloader = backend.plug(TestRig::bootloader(2048, 200, 4000));
        ScriptedDialogs dialogs;
        HidCtl controller(backend);
        TForm1 form(controller, dialogs, {}, TestRig::kShortTimeout);
        form.show();
        QVERIFY(!form.programButton()->isEnabled()); // the scan runs once the event loop does
        // QTRY_VERIFY keeps the event loop running while it polls, which is what lets the scan
        // happen.
        QTRY_VERIFY(form.programButton()->isEnabled() && form.eraseButton()->isEnabled());
        QCOMPARE(form.statusLog().lines(), (QStringList{form.link().deviceLine(), QString()}));
        QVERIFY(form.progressBar()->isVisible());
        QCOMPARE(form.progressBar()->value(), 0);
    }

    void closingReleasesTheBootloader()
    {
        TestRig rig;
        auto bootloader = rig.attachBootloader();
        QVERIFY(rig.form->link().attached());
        QTest::mouseClick(rig.form->closeButton(), Qt::LeftButton);
        QVERIFY(!rig.form->isVisible());
        QVERIFY(!rig.form->link().attached());
        // Closing also drops the received reports and the loaded image, not just the device.
        QVERIFY(rig.form->link().RxBuffer().empty());
        QVERIFY(rig.form->programming().imageSize() == 0);
        // Released to the controller: it may be reserved again.
        QCOMPARE(rig.form->controller().reserveNext() != nullptr, true);
    }

    void statusLogViewShowsEveryChangeOfTheLog()
    {
        // The memo is brought up to date from the first changed line on; after every change
        // the log makes (a line added, the last one replaced, all cleared, after an edit of the
        // user's) it must show exactly the log's lines, the cursor at the end, and offer no
        // undo of them.
        StatusLog log;
        // The log and the memo are declared before the view that ties them together, so both
        // outlive it.
        QPlainTextEdit memo;
        StatusLogView view(log, memo);
        // A failing check returns from the lambda only, so the later steps still run; the step
        // name tells which state was wrong.
        const auto check = [&](const char* step) {
            // An empty log still shows as one block: max(1, 0) = 1.
            QCOMPARE(memo.document()->blockCount(), std::max<int>(1, int(log.lines().size())));
            // The blocks are read one by one because toPlainText turns no-break spaces into
            // ordinary ones, which would hide a difference from the log.
            QStringList shown;
            for (QTextBlock b = memo.document()->begin(); b.isValid(); b = b.next())
                shown << b.text();
            QVERIFY2(shown == (log.lines().isEmpty() ? QStringList{QString()} : log.lines()), step);
            QVERIFY2(memo.textCursor().atEnd(), step);
            QVERIFY2(!memo.document()->isUndoAvailable(), step);
        };
        check("empty");
        log.append(QStringLiteral("Wykryto BootLoader wersja 1.2"));
        log.append(QString());
        check("device line and blank");
        log.append(QStringLiteral("Kasowanie pamięci...       "));
        check("step line");
        // The text is joined to the step line, so the memo has to update an existing block instead
        // of adding one.
        log.completeLast(QStringLiteral("Zakończono."));
        check("step completed");
        log.append(QStringLiteral("non\u00A0breaking"));
        log.replaceLast(QStringLiteral("non\u00A0breaking space"));
        check("a line with a no-break space replaced");
        log.replaceLast(QString());
        // The log then ends in two empty lines, and the memo must show each as a block of its own.
        log.append(QString());
        check("blank lines at the end");
        log.clear();
        check("cleared");

        // What the user types goes into the log, and a line of the program's comes after it.
        memo.insertPlainText(QStringLiteral("note"));
        // After clearing, the typed text fills the one empty block, so the log gets a single line
        // with no blank before it.
        QCOMPARE(log.lines(), QStringList{QStringLiteral("note")});
        log.append(QStringLiteral("KONIEC."));
        check("after the user's edit");
    }

    void closingWithoutADevice()
    {
        TestRig rig;
        rig.settle();
        rig.form->close();
        QVERIFY(!rig.form->isVisible());
        QVERIFY(!rig.form->link().attached());
    }

    // The rows fit one rule: a period is added when the last character's code is above that of the
    // period itself. Space, "!", ")" and "-" lie below it and stay as they are, while digits, ":"
    // and "ą" lie above it and get one. An empty message stays empty.
    void errorReportText_data()
    {
        QTest::addColumn<QString>("message");
        QTest::addColumn<QString>("shown");
        QTest::newRow("plain") << "File not found" << "File not found.";
        QTest::newRow("period") << "Done." << "Done.";
        QTest::newRow("empty") << "" << "";
        QTest::newRow("blank") << "I/O error 5 " << "I/O error 5 ";
        QTest::newRow("exclamation") << "Stop!" << "Stop!";
        QTest::newRow("parenthesis") << "Error (5)" << "Error (5)";
        QTest::newRow("hyphen") << "a-" << "a-";
        QTest::newRow("colon sorts after the period") << "a:" << "a:.";
        QTest::newRow("digit") << "I/O error 5" << "I/O error 5.";
        QTest::newRow("Polish letter") << "Błąd" << "Błąd.";
    }
    void errorReportText()
    {
        QFETCH(QString, message);
        QFETCH(QString, shown);
        // The global qualifier is needed because this slot has the same name as the function under
        // test and would hide it.
        QCOMPARE(::errorReportText(message), shown);
    }

    void errorReportIsAnErrorBoxCaptionedWithTheTitle()
    {
        TestRig rig;
        rig.attachBootloader(TestRig::bootloader(0, 100, 100));
        // Nothing was written under this name in the rig's directory, so opening the chosen file
        // fails. The answer is queued first because the dialog opens inside the click handler.
        rig.dialogs.choose(rig.dir.filePath(QStringLiteral("missing.upg")));
        rig.form->BT_ProgramClick();
        // Checked before front() is called, which is undefined on an empty list.
        QCOMPARE(rig.dialogs.messageBoxes.size(), 1);
        const auto& box = rig.dialogs.messageBoxes.front();
        QCOMPARE(box.text, QStringLiteral("File not found."));
        QCOMPARE(box.caption, QStringLiteral("ZELMORA BootLoader V1.1"));
        QCOMPARE(box.icon, Dialogs::Icon::Error);
        QVERIFY(rig.buttonsEnabled()); // never left stuck after an error report
    }

    void aWholeRunIsShownWithoutScrolling()
    {
        TestRig rig;
        rig.attachBootloader(TestRig::bootloader(2048, 2048 + 300, 2048 + 300));
        rig.dialogs.choose(rig.writeFile(QStringLiteral("image.upg"), patternImage(2048 + 300)));
        // The click returns only when the whole run has ended, so the log can be read right after
        // it.
        rig.form->programButton()->click();
        QCOMPARE(rig.log().size(), 8);
        QCOMPARE(rig.log().back(), QStringLiteral("KONIEC."));

        // At the window's size and font, from the device line to "KONIEC.".
        QPlainTextEdit& memo = *rig.form->statusMemo();
        QCOMPARE(memo.font().pixelSize(), 11);
        QCOMPARE(memo.height(), 110);
        QCOMPARE(memo.document()->blockCount(), 8);
        QCOMPARE(memo.verticalScrollBar()->value(), 0);
        // A maximum of 0 means there is nothing to scroll to; a value of 0 alone would only say
        // that the view is at the top.
        QCOMPARE(memo.verticalScrollBar()->maximum(), 0);
        const int viewport = memo.viewport()->height();
        // Cursor rectangles are in viewport coordinates. Taking the start and the end of a block
        // covers wrapped text too: the top of its first row and the bottom of its last must both
        // lie inside the viewport, or a line is cut off.
        for (QTextBlock block = memo.document()->begin(); block.isValid(); block = block.next()) {
            QTextCursor cursor(block);
            const QRect first = memo.cursorRect(cursor);
            cursor.movePosition(QTextCursor::EndOfBlock);
            const QRect last = memo.cursorRect(cursor);
            QVERIFY2(first.top() >= 0 && last.bottom() < viewport,
                     qPrintable(QStringLiteral("line %1 at %2..%3 of %4")
                                    .arg(block.blockNumber() + 1)
                                    .arg(first.top())
                                    .arg(last.bottom())
                                    .arg(viewport)));
        }
    }

    // Each row gives the key sent to the log, the text it should leave there and the number of
    // file dialogs it should open.
    void acceleratorOfADisabledButtonTypesNothing_data()
    {
        QTest::addColumn<bool>("attached");
        QTest::addColumn<int>("key");
        QTest::addColumn<int>("modifiers");
        QTest::addColumn<QString>("typed");
        QTest::addColumn<int>("dialogs");

        const int alt = int(Qt::AltModifier);
        const int altShift = int(Qt::AltModifier | Qt::ShiftModifier);
        QTest::newRow("Alt+P, no device") << false << int(Qt::Key_P) << alt << "" << 0;
        QTest::newRow("Alt+K, no device") << false << int(Qt::Key_K) << alt << "" << 0;
        QTest::newRow("Alt+Shift+P, no device") << false << int(Qt::Key_P) << altShift << "" << 0;
        // The log stays the user's to write in, and an enabled button still takes its key.
        QTest::newRow("P alone, no device") << false << int(Qt::Key_P) << 0 << "p" << 0;
        // No button has this accelerator, so the key reaches the log as ordinary text.
        QTest::newRow("Alt+X, no device") << false << int(Qt::Key_X) << alt << "x" << 0;
        QTest::newRow("Alt+P, attached") << true << int(Qt::Key_P) << alt << "" << 1;
    }
    void acceleratorOfADisabledButtonTypesNothing()
    {
        QFETCH(bool, attached);
        QFETCH(int, key);
        QFETCH(int, modifiers);
        QFETCH(QString, typed);
        QFETCH(int, dialogs);

        TestRig rig;
        rig.settle();
        if (attached)
            rig.attachBootloader();
        QCOMPARE(rig.form->programButton()->isEnabled(), attached);
        QPlainTextEdit& memo = *rig.form->statusMemo();
        // Accelerators belong to the active window.
        rig.form->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(rig.form.get()));
        memo.setFocus();
        // With the cursor at the end, a typed character joins the last line, which is where the
        // expected list adds it.
        memo.moveCursor(QTextCursor::End);
        const QStringList before = rig.log();
        // Queued for the attached row, where Alt+P opens the file dialog; the cancelled choice
        // ends the run at once.
        rig.dialogs.cancelNext();

        QTest::keyClick(&memo, Qt::Key(key), Qt::KeyboardModifiers(modifiers));
        rig.settle(250); // a button's accelerator clicks it 100 ms later

        QStringList expected = before;
        // With no device the last line is empty, so "P alone" turns it into "p", and the blocked
        // accelerators leave it unchanged.
        expected.back() += typed;
        if (attached) // the button ran: its cancelled run leaves the reset log
            expected = QStringList{rig.form->link().deviceLine(), QString()};
        QCOMPARE(rig.log(), expected);
        QCOMPARE(int(rig.dialogs.opened.size()), dialogs);
        QVERIFY(rig.form->isVisible());
    }

    // The rows walk the focus ring: Kasowanie, Zamknij, log, then round to Programowanie. A plain
    // text edit takes Tab as a character by default, so the log has to be told to pass it on.
    void tabMovesThroughTheWindowAndLeavesTheLog_data()
    {
        QTest::addColumn<QString>("from");
        QTest::addColumn<int>("key");
        QTest::addColumn<QString>("to");

        const int tab = int(Qt::Key_Tab);
        const int backtab = int(Qt::Key_Backtab);
        QTest::newRow("Kasowanie, Tab") << "BT_Erase" << tab << "BT_Zamknij";
        QTest::newRow("Zamknij, Tab") << "BT_Zamknij" << tab << "MEM_StatusUsb";
        QTest::newRow("log, Tab") << "MEM_StatusUsb" << tab << "BT_Program";
        QTest::newRow("log, Shift+Tab") << "MEM_StatusUsb" << backtab << "BT_Zamknij";
    }
    void tabMovesThroughTheWindowAndLeavesTheLog()
    {
        QFETCH(QString, from);
        QFETCH(int, key);
        QFETCH(QString, to);

        TestRig rig;
        // A device is needed because disabled buttons cannot hold the focus and are skipped by
        // Tab.
        rig.attachBootloader();
        rig.form->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(rig.form.get()));
        auto* start = rig.form->findChild<QWidget*>(from);
        QVERIFY(start);
        start->setFocus(Qt::TabFocusReason);
        QCOMPARE(QApplication::focusWidget(), start);
        const QStringList before = rig.log();

        // Shift+Tab arrives as Key_Backtab with Shift held, so the modifier is sent with it.
        QTest::keyClick(start, Qt::Key(key),
                        key == Qt::Key_Backtab ? Qt::ShiftModifier : Qt::NoModifier);

        // With no focused widget the name becomes empty, and the comparison fails instead of
        // dereferencing null.
        QCOMPARE(QApplication::focusWidget() ? QApplication::focusWidget()->objectName()
                                             : QString(),
                 to);
        QCOMPARE(rig.log(), before); // no tab character typed into the log
        QVERIFY(!rig.form->statusMemo()->toPlainText().contains(u'\t'));
    }

    void enterPressesTheFocusedButton_data()
    {
        QTest::addColumn<QString>("button");
        QTest::addColumn<int>("key");
        QTest::addColumn<int>("modifiers");
        QTest::addColumn<bool>("pressed");

        const int none = int(Qt::NoModifier);
        QTest::newRow("Kasowanie, Enter") << "BT_Erase" << int(Qt::Key_Return) << none << true;
        // Key_Enter is the keypad key and comes with KeypadModifier, so a handler that accepts no
        // modifiers at all would miss it.
        QTest::newRow("Kasowanie, keypad Enter")
            << "BT_Erase" << int(Qt::Key_Enter) << int(Qt::KeypadModifier) << true;
        QTest::newRow("Kasowanie, Space") << "BT_Erase" << int(Qt::Key_Space) << none << true;
        // Enter with Ctrl held must not count as a press.
        QTest::newRow("Kasowanie, Ctrl+Enter")
            << "BT_Erase" << int(Qt::Key_Return) << int(Qt::ControlModifier) << false;
        QTest::newRow("Zamknij, Enter") << "BT_Zamknij" << int(Qt::Key_Return) << none << true;
        QTest::newRow("Zamknij, Space") << "BT_Zamknij" << int(Qt::Key_Space) << none << true;
    }
    void enterPressesTheFocusedButton()
    {
        QFETCH(QString, button);
        QFETCH(int, key);
        QFETCH(int, modifiers);
        QFETCH(bool, pressed);

        TestRig rig;
        rig.attachBootloader();
        rig.form->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(rig.form.get()));
        auto* target = rig.form->findChild<QPushButton*>(button);
        QVERIFY(target);
        target->setFocus(Qt::TabFocusReason);
        const QStringList before = rig.log();

        QTest::keyClick(target, Qt::Key(key), Qt::KeyboardModifiers(modifiers));
        rig.settle(250); // a press drawn for a moment clicks 100 ms later

        if (button == QLatin1String("BT_Zamknij")) {
            // The window is hidden exactly when the press counted; the form object itself must
            // survive closing to be asked.
            QCOMPARE(rig.form->isVisible(), !pressed);
        } else {
            // The step text joined with its completion appears as one line only after an erase has
            // run to its end, so it proves more than a button drawn as pressed.
            const bool erased = rig.log().contains(texts::EraseStep + texts::Done);
            QCOMPARE(erased, pressed);
            if (!pressed)
                QCOMPARE(rig.log(), before);
        }
    }

    // Covers both directions in turn: text added in the memo must reach the log, and the log's
    // next change must build on that text instead of overwriting it.
    void userEditsOfTheLogAreKept()
    {
        TestRig rig;
        rig.attachBootloader();
        rig.form->statusMemo()->appendPlainText(QStringLiteral("notatka"));
        QCOMPARE(rig.log().back(), QStringLiteral("notatka"));
        rig.form->statusLog().completeLast(QStringLiteral("!"));
        QCOMPARE(rig.form->statusMemo()->toPlainText().split(u'\n').back(),
                 QStringLiteral("notatka!"));
    }

    void dialogFiltersForQt()
    {
        // The input alternates description and pattern, separated by bars. Only the descriptions
        // are kept, since Qt reads the patterns from the parentheses in them: four parts become
        // two filters.
        QCOMPARE(QtDialogs::nameFilters(
                     QStringLiteral("Pliki programu (*.upg)|*.upg|Wszystkie pliki (*.*)|*.*")),
                 (QStringList{QStringLiteral("Pliki programu (*.upg)"),
                              QStringLiteral("Wszystkie pliki (*.*)")}));
        // Qt expects the suffix without wildcard or dot.
        QCOMPARE(QtDialogs::defaultSuffix(QStringLiteral("*.upg")), QStringLiteral("upg"));
    }
};

// Widgets need a QApplication, which this macro creates before running the tests. The moc include
// after it supplies the meta-object code for a Q_OBJECT class defined in a source file.
QTEST_MAIN(WindowTest)
#include "test_window.moc"
