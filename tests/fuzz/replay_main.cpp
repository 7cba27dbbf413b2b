// SPDX-FileCopyrightText: 2026 ZELMORA BootLoader developers
// SPDX-License-Identifier: Apache-2.0

// Replays fuzz inputs through the harnesses in any build: the committed seed corpora and every
// input that once found a fault (regressions/). Each file goes to the harness named by the
// folder it lies in (fuzz_device_data, fuzz_programming_run or fuzz_command_line).

#include "Harnesses.h"

#include <QDirIterator>
#include <QFile>

int main(int argc, char** argv)
{
    setUpFuzzApplication(argc, argv);
    int replayed = 0;
    for (int i = 1; i < argc; ++i) {
        QDirIterator it(QString::fromLocal8Bit(argv[i]), QDir::Files, QDirIterator::Subdirectories);
        while (it.hasNext()) {
            const QString path = it.next();
            const QString folder = it.fileInfo().dir().dirName();
            int (*harness)(const std::uint8_t*, std::size_t) =
                folder == QLatin1String("fuzz_device_data")       ? fuzzDeviceData
                : folder == QLatin1String("fuzz_programming_run") ? fuzzProgrammingRun
                : folder == QLatin1String("fuzz_command_line")    ? fuzzCommandLine
                                                                   : nullptr;
            if (!harness)
                continue;
            QFile file(path);
            if (!file.open(QIODevice::ReadOnly)) {
                std::fprintf(stderr, "cannot read %s\n", qPrintable(path));
                return 1;
            }
            const QByteArray bytes = file.readAll();
            std::fprintf(stderr, "%s\n", qPrintable(path));
            harness(reinterpret_cast<const std::uint8_t*>(bytes.constData()), std::size_t(bytes.size()));
            ++replayed;
        }
    }
    std::printf("%d inputs replayed\n", replayed);
    return replayed > 0 ? 0 : 1;
}
