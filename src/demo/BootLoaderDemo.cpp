// SPDX-FileCopyrightText: 2026 ZELMORA BootLoader developers
// SPDX-License-Identifier: Apache-2.0

// The demo: the program's own window and code over a virtual bootloader, with a sample image
// ready in a fresh folder. Everything the real program keeps out (options, a console trace
// of the status log, commands on standard input) lives here, for scripts that drive a run.

#include "ApplicationSetup.h"
#include "BootLoaderMain.h"
#include "CommandInput.h"
#include "DemoBootloader.h"
#include "DisplayCheck.h"
#include "QtDialogs.h"
#include "QuitOnSignal.h"
#include "VirtualHidBackend.h"

#include <QApplication>
#include <QCommandLineParser>
#include <QDir>
#include <QFile>
#include <QPushButton>
#include <QTemporaryDir>

#include <cstdio>
#include <optional>

namespace {

constexpr char kProgramName[] = "BootLoaderDemo";

void print(const QString& line)
{
    const QByteArray text = line.toUtf8() + '\n';
    std::fwrite(text.constData(), 1, std::size_t(text.size()), stdout);
}

// The whole log between markers, so a reader never acts on half of a change.
void mirrorLog(const StatusLog& log)
{
    print(QStringLiteral("LOG-BEGIN"));
    for (const QString& line : log.lines())
        print(QStringLiteral("LOG: ") + line);
    print(QStringLiteral("LOG-END"));
    std::fflush(stdout);
}

// "corrupt-read K": the next read-back returns K bytes (at most 60) inverted, inside the
// area that verification compares, as a device with failing memory would.
void runCommand(VirtualDevice& device, const QString& line)
{
    const QStringList words = line.split(u' ', Qt::SkipEmptyParts);
    bool ok = false;
    const int count = words.value(1).toInt(&ok);
    if (words.size() == 2 && words[0] == QLatin1String("corrupt-read") && ok && count > 0 &&
        count <= int(protocol::kMaxChunk)) {
        const int firstVerifiedRead =
            int((demo::kImageStart + protocol::kMaxChunk - 1) / protocol::kMaxChunk);
        device.addFault({Fault::Kind::CorruptData, protocol::CommandCode::CMD_Read,
                         firstVerifiedRead, count, false});
        print(QStringLiteral("DEVICE: ") + line);
    } else {
        print(QStringLiteral("DEVICE: unknown command: ") + line);
    }
    std::fflush(stdout);
}

// The demo itself; `endedBy` is set to the signal that ended it, if one did.
int runDemo(int argc, char* argv[], int& endedBy)
{
    QCommandLineParser parser;
    parser.setApplicationDescription(
        QStringLiteral("The BootLoader window over a virtual bootloader, with a sample image."));
    const QCommandLineOption helpOption = parser.addHelpOption();
    const QCommandLineOption sampleDirOption(
        QStringLiteral("sample-dir"),
        QStringLiteral("Write the sample image into <dir> instead of a fresh temporary folder."),
        QStringLiteral("dir"));
    const QCommandLineOption latencyOption(
        QStringLiteral("latency-us"),
        QStringLiteral("The device answers each report after <us> microseconds (default 1000)."),
        QStringLiteral("us"), QStringLiteral("1000"));
    const QCommandLineOption commandsOption(
        QStringLiteral("commands"),
        QStringLiteral("Read device commands from standard input (\"corrupt-read K\")."));
    parser.addOptions({sampleDirOption, latencyOption, commandsOption});

    // --help answers before the application object exists, which without a display would
    // abort. Mistakes in the other options are reported below, once Qt has taken its own
    // options (-platform and the like) out of the list.
    QStringList arguments;
    for (int i = 0; i < argc; ++i)
        arguments << QString::fromLocal8Bit(argv[i]);
    parser.parse(arguments);
    if (parser.isSet(helpOption)) {
        const QCoreApplication core(argc, argv); // names the program in the usage line
        parser.showHelp();
    }

    if (!displayNamed(argc, argv)) {
        reportNoDisplay(kProgramName);
        return 1;
    }
    std::optional<DisplayConnectionGuard> connecting(std::in_place, kProgramName, argc, argv);
    QApplication application(argc, argv);
    connecting.reset();
    setUpApplication(application);
    parser.process(application);
    // Before the folder is made, so that no signal leaves it behind. The window it closes
    // comes later.
    QWidget* window = nullptr;
    QuitOnSignal quitOnSignal([&window] {
        if (window)
            window->close();
    });

    bool latencyOk = false;
    const long latency = parser.value(latencyOption).toLong(&latencyOk);
    if (!latencyOk || latency < 0) {
        std::fprintf(stderr, "--latency-us takes a number of microseconds\n");
        return 2;
    }

    // A fresh folder lives as long as the demo and leaves with the sample.
    std::optional<QTemporaryDir> temporary;
    if (!parser.isSet(sampleDirOption))
        temporary.emplace();
    const QString sampleDir = temporary ? temporary->path() : parser.value(sampleDirOption);
    const QString samplePath = QDir(sampleDir).absoluteFilePath(QStringLiteral("sample.upg"));
    QFile sample(samplePath);
    if (sampleDir.isEmpty() || !QDir().mkpath(sampleDir) || !sample.open(QIODevice::WriteOnly) ||
        sample.write(demo::sampleImage()) != demo::kSampleSize) {
        std::fprintf(stderr, "cannot write the sample image %s\n", qPrintable(samplePath));
        return 1;
    }
    sample.close();

    VirtualHidBackend backend;
    QtDialogs dialogs;
    HidCtl controller(backend);
    TForm1 Form1(controller, dialogs, DeviceSelector{});
    dialogs.setParent(&Form1);
    window = &Form1;
    // The open-file dialog starts in the folder of the file chosen last.
    Form1.openDialog().setFileName(samplePath);
    QObject::connect(&Form1.statusLog(), &StatusLog::changed, &Form1,
                     [&Form1] { mirrorLog(Form1.statusLog()); });

    const std::shared_ptr<VirtualDevice> device =
        backend.plug(demo::bootloaderConfig(std::chrono::microseconds(latency)));

    CommandInput commands([&device](const QString& line) { runCommand(*device, line); });
    if (parser.isSet(commandsOption))
        commands.start();

    print(QStringLiteral("SAMPLE: ") + samplePath);
    for (const QPushButton* button :
         {Form1.programButton(), Form1.eraseButton(), Form1.closeButton()})
        print(QStringLiteral("BUTTON: %1 %2 %3")
                  .arg(button->objectName(), button->text(),
                       button->shortcut().toString(QKeySequence::PortableText)));
    std::fflush(stdout);

    Form1.show();
    const int status = QApplication::exec();
    window = nullptr;
    endedBy = quitOnSignal.caught();
    return status;
}

} // namespace

int main(int argc, char* argv[])
{
    int endedBy = 0;
    const int status = runDemo(argc, argv, endedBy);
    // Everything the demo made is gone by now, its temporary folder included.
    if (endedBy != 0)
        QuitOnSignal::endBy(endedBy);
    return status;
}
