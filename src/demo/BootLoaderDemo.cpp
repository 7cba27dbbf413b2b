// The demo: the program's own window and code over a virtual bootloader, with a sample image
// ready in a fresh folder. Everything the real program keeps out (options, a console trace
// of the status log, commands on standard input) lives here, for scripts that drive a run.

#include "ApplicationSetup.h"
#include "BootLoaderMain.h"
#include "QtDialogs.h"
#include "VirtualHidBackend.h"

#include <QApplication>
#include <QCommandLineParser>
#include <QDir>
#include <QFile>
#include <QPushButton>
#include <QSocketNotifier>
#include <QTemporaryDir>

#include <cstdio>
#include <optional>
#include <fcntl.h>
#include <unistd.h>

namespace {

constexpr std::uint32_t kImageStart = 2048;
constexpr std::uint32_t kProgramSize = 24000;
constexpr std::uint32_t kSampleSize = kImageStart + kProgramSize;

// What a build for the whole memory looks like: the bootloader's own area left erased, then
// the program.
QByteArray sampleImage()
{
    QByteArray bytes(kSampleSize, char(0xFF));
    std::uint32_t x = 20240611u;
    for (qsizetype i = kImageStart; i < bytes.size(); ++i) {
        x = x * 1664525u + 1013904223u;
        bytes[i] = char(x >> 24);
    }
    return bytes;
}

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
        const int firstVerifiedRead = int((kImageStart + protocol::kMaxChunk - 1) / protocol::kMaxChunk);
        device.addFault({Fault::Kind::CorruptData, protocol::CommandCode::CMD_Read,
                         firstVerifiedRead, count, false});
        print(QStringLiteral("DEVICE: ") + line);
    } else {
        print(QStringLiteral("DEVICE: unknown command: ") + line);
    }
    std::fflush(stdout);
}

} // namespace

int main(int argc, char* argv[])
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

    QApplication application(argc, argv);
    setUpApplication(application);
    parser.process(application);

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
        sample.write(sampleImage()) != kSampleSize) {
        std::fprintf(stderr, "cannot write the sample image %s\n", qPrintable(samplePath));
        return 1;
    }
    sample.close();

    VirtualHidBackend backend;
    QtDialogs dialogs;
    TForm1 Form1(backend, dialogs);
    dialogs.setParent(&Form1);
    // The open-file dialog starts in the folder of the file chosen last.
    Form1.openDialog().FileName = samplePath;
    QObject::connect(&Form1.statusLog(), &StatusLog::changed, &Form1,
                     [&Form1] { mirrorLog(Form1.statusLog()); });

    VirtualDeviceConfig config;
    config.serial = QStringLiteral("KX312");
    config.info = {kImageStart, kSampleSize, kSampleSize};
    config.latency = std::chrono::microseconds(latency);
    const std::shared_ptr<VirtualDevice> device = backend.plug(config);

    std::unique_ptr<QSocketNotifier> commands;
    QByteArray pending;
    if (parser.isSet(commandsOption) && ::fcntl(STDIN_FILENO, F_GETFD) != -1) {
        commands = std::make_unique<QSocketNotifier>(STDIN_FILENO, QSocketNotifier::Read);
        QObject::connect(commands.get(), &QSocketNotifier::activated, [&] {
            char buffer[256];
            const ssize_t n = ::read(STDIN_FILENO, buffer, sizeof buffer);
            if (n <= 0) {
                commands->setEnabled(false);
                return;
            }
            pending.append(buffer, n);
            for (qsizetype end; (end = pending.indexOf('\n')) >= 0; pending.remove(0, end + 1))
                runCommand(*device, QString::fromUtf8(pending.left(end)).trimmed());
        });
    }

    print(QStringLiteral("SAMPLE: ") + samplePath);
    for (const QPushButton* button : {Form1.BT_Program, Form1.BT_Erase, Form1.BT_Zamknij})
        print(QStringLiteral("BUTTON: %1 %2 %3")
                  .arg(button->objectName(), button->text(),
                       button->shortcut().toString(QKeySequence::PortableText)));
    std::fflush(stdout);

    Form1.show();
    return QApplication::exec();
}
