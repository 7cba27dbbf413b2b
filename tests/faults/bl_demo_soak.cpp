// The demo's memory over a long session: the demo's own window, virtual bootloader and sample
// image, with Qt's real open-file dialog, offscreen. Each round opens the dialog and cancels
// it, then programs the sample through it. Resident memory must level off: the growth from
// round 20 to the last round stays under 1 MB. Not part of CTest (scripts/soak.sh runs it):
// it takes minutes.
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

#include <cstdio>
#include <cstdlib>

namespace {

constexpr int kSettledRound = 20;

// Answers the next open-file dialog the way a user would: picks `path`, or cancels when it
// is empty.
void answerNextDialog(const QString& path)
{
    auto* poll = new QTimer;
    poll->setInterval(5);
    QObject::connect(poll, &QTimer::timeout, poll, [poll, path] {
        auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
        if (!dialog)
            return;
        poll->stop();
        poll->deleteLater();
        if (path.isEmpty()) {
            dialog->reject();
        } else {
            dialog->selectFile(path);
            static_cast<QDialog*>(dialog)->accept(); // QFileDialog checks the choice first
        }
    });
    poll->start();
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
    std::printf("demo soak: %d rounds of an open-and-cancel and a full run\n", rounds);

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
        form.openDialog().FileName = samplePath;
        form.show();
        const auto device = backend.plug(demo::bootloaderConfig(std::chrono::microseconds(0)));
        if (!QTest::qWaitFor([&] { return form.BT_Program->isEnabled(); }, 10000)) {
            std::fprintf(stderr, "the bootloader was not adopted\n");
            return 1;
        }

        for (int round = 1; round <= rounds; ++round) {
            answerNextDialog(QString());
            form.BT_Program->click();
            answerNextDialog(samplePath);
            form.BT_Program->click();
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
