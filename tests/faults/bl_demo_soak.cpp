// SPDX-FileCopyrightText: 2026 ZELMORA BootLoader developers
// SPDX-License-Identifier: Apache-2.0

// The demo's memory over a long session: the demo's own window, virtual bootloader and sample
// image, with Qt's real open-file dialog, driven from the keyboard as a user does: Alt+P, Escape
// in the dialog; then Alt+P, the sample's full path typed into the file-name field, Enter, and
// the run to "KONIEC.". Resident memory must level off: the growth from round 20 to the last
// round stays under 1 MB. Run it on a real X server (scripts/soak.sh starts Xvfb): only there
// does the dialog take the platform's full path (fonts, icons, input). Offscreen when no
// platform is named. Not part of CTest: it takes minutes.
//
//   bl_demo_soak [rounds]

#include "ApplicationSetup.h"
#include "BootLoaderMain.h"
#include "DemoBootloader.h"
#include "QtDialogs.h"
#include "ResidentMemory.h"
#include "RunInvariants.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QWindow>

#include <cstdio>
#include <cstdlib>

namespace {

constexpr int kSettledRound = 20;

// The key presses go to the window as the platform would deliver them (through the shortcut
// map, to a popup such as the file name's completer when one is open).
void type(QWindow* window, const QString& text)
{
    for (const QChar c : text)
        QTest::keyClick(window, c.toLatin1());
}

// Answers the next open-file dialog from the keyboard: types `path` and Enter, or Escape when
// `path` is empty. `answered` is set once it has.
void answerNextDialog(const QString& path, bool& answered)
{
    answered = false;
    auto* poll = new QTimer;
    poll->setInterval(5);
    QObject::connect(poll, &QTimer::timeout, poll, [poll, path, &answered] {
        auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
        if (!dialog || !dialog->isVisible() || QApplication::focusWidget() == nullptr)
            return;
        poll->stop();
        poll->deleteLater();
        QWindow* window = dialog->windowHandle();
        if (!path.isEmpty())
            type(window, path);
        QTest::keyClick(window, path.isEmpty() ? Qt::Key_Escape : Qt::Key_Return);
        answered = true;
    });
    poll->start();
}

// Alt+P, the dialog answered, and the run to its end.
bool programFromTheKeyboard(TForm1& form, const QString& path)
{
    // As xdotool's windowfocus would: the window itself, not a dialog of it that was active.
    form.activateWindow();
    if (!QTest::qWaitFor([&] { return QApplication::activeWindow() == &form; }, 5000)) {
        QWidget* active = QApplication::activeWindow();
        QWindow* focusWindow = QGuiApplication::focusWindow();
        std::fprintf(stderr, "not active: active %s, focus window %s\n",
                     active ? active->metaObject()->className() : "none",
                     focusWindow ? qPrintable(focusWindow->objectName()) : "none");
        return false;
    }
    bool answered = false;
    answerNextDialog(path, answered);
    QTest::keyClick(form.windowHandle(), Qt::Key_P, Qt::AltModifier);
    if (QTest::qWaitFor([&] { return answered && !form.operationRunning(); }, 20000))
        return true;
    QWidget* modal = QApplication::activeModalWidget();
    QWidget* focus = QApplication::focusWidget();
    std::fprintf(stderr, "%s: answered %d, running %d, modal %s, focus %s\n",
                 path.isEmpty() ? "cancel" : "typed path", int(answered),
                 int(form.operationRunning()), modal ? modal->metaObject()->className() : "none",
                 focus ? focus->metaObject()->className() : "none");
    return false;
}

// The offscreen platform says for every dialog that it cannot resize windows to their hints;
// two hundred rounds of that would bury what matters.
QtMessageHandler standardMessages = nullptr;

void quietMessages(QtMsgType type, const QMessageLogContext& context, const QString& message)
{
    if (!message.contains(QLatin1String("propagateSizeHints")))
        standardMessages(type, context, message);
}

} // namespace

int main(int argc, char** argv)
{
    // Offscreen unless told otherwise (under an X server, say, to compare).
    if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication application(argc, argv);
    setUpApplication(application);
    standardMessages = qInstallMessageHandler(quietMessages);
    const int rounds = argc > 1 ? std::atoi(argv[1]) : 200;
    std::printf("demo soak on %s: %d rounds of an open-and-cancel and a full run, typed\n",
                qPrintable(QGuiApplication::platformName()), rounds);

    QTemporaryDir folder;
    const QString samplePath = QDir(folder.path()).absoluteFilePath(QStringLiteral("sample.upg"));
    QFile sample(samplePath);
    if (!sample.open(QIODevice::WriteOnly) ||
        sample.write(demo::sampleImage()) != demo::kSampleSize) {
        std::fprintf(stderr, "cannot write the sample image\n");
        return 1;
    }
    sample.close();

    int failures = 0;
    long rssSettled = -1;
    long rssEnd = -1;
    {
        VirtualHidBackend backend;
        QtDialogs dialogs;
        HidCtl controller(backend);
        TForm1 form(controller, dialogs);
        dialogs.setParent(&form);
        form.openDialog().setFileName(samplePath);
        form.show();
        const auto device = backend.plug(demo::bootloaderConfig(std::chrono::microseconds(0)));
        if (!QTest::qWaitFor([&] { return form.programButton()->isEnabled(); }, 10000)) {
            std::fprintf(stderr, "the bootloader was not adopted\n");
            return 1;
        }

        for (int round = 1; round <= rounds; ++round) {
            if (!programFromTheKeyboard(form, QString()) ||
                !programFromTheKeyboard(form, samplePath)) {
                std::fprintf(stderr, "round %d: the dialog or the run did not end\n", round);
                return 1;
            }
            const QStringList log = form.statusLog().lines();
            if (log.size() < 2 || log.back() != runcheck::kEnd ||
                !log[log.size() - 2].endsWith(runcheck::kGood)) {
                ++failures;
                std::fprintf(stderr, "round %d: %s\n", round,
                             qPrintable(log.join(QStringLiteral(" | "))));
            }
            if (round == kSettledRound)
                rssSettled = residentKiB();
            if (round % 20 == 0) {
                std::printf("round %d: %ld KiB resident, %zu reports taken\n", round,
                            residentKiB(), device->receivedCount());
                std::fflush(stdout);
            }
        }
        rssEnd = residentKiB();
    }

    const long growth = rssSettled >= 0 ? rssEnd - rssSettled : 0;
    std::printf("resident memory: %ld KiB after round %d, %ld KiB after round %d: growth %ld KiB%s\n",
                rssSettled, kSettledRound, rssEnd, rounds, growth, growthNote());
    const bool memoryOk = rounds <= kSettledRound || growthMeetsGoal(growth);
    if (failures > 0)
        std::printf("%d rounds did not end verified\n", failures);
    return failures == 0 && memoryOk ? 0 : 1;
}
