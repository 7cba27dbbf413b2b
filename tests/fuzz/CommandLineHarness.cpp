// SPDX-FileCopyrightText: 2026 ZELMORA BootLoader developers
// SPDX-License-Identifier: Apache-2.0

// zelmora-flash's command line and read-out file names on arbitrary input. The input is the
// arguments, separated by NUL bytes; after a second NUL in a row come the serial number and
// the port a device reports (also separated by a NUL), put into a read-out file name. Rules:
// the parser never accepts a line its own checks forbid, and nothing a device reports can
// put a path separator, "..", a NUL or a leading dot into a file name; automatic mode is never
// accepted without a scope.

#include "CommandLine.h"
#include "Harnesses.h"
#include "ReadOutFileName.h"

#include <QByteArray>

namespace {

void checkSafe(const QString& value)
{
    const QString safe = fileNameSafe(value);
    FUZZ_CHECK(!safe.isEmpty(), "empty name part");
    FUZZ_CHECK(!safe.contains(u'/'), "separator in %s", qPrintable(safe));
    FUZZ_CHECK(!safe.contains(QLatin1String("..")), "'..' in %s", qPrintable(safe));
    FUZZ_CHECK(!safe.startsWith(u'.'), "leading dot in %s", qPrintable(safe));
    FUZZ_CHECK(!safe.contains(QChar(u'\0')), "NUL in a name part");
    for (const QChar c : safe)
        FUZZ_CHECK(c.unicode() < 128, "non-ASCII in %s", qPrintable(safe));
}

} // namespace

int fuzzCommandLine(const std::uint8_t* data, std::size_t size)
{
    const QByteArray input(reinterpret_cast<const char*>(data), qsizetype(size));
    const qsizetype split = input.indexOf(QByteArray("\0\0", 2));
    const QByteArray line = split < 0 ? input : input.left(split);
    const QByteArray device = split < 0 ? QByteArray() : input.mid(split + 2);

    QStringList arguments{QStringLiteral("zelmora-flash")};
    for (const QByteArray& part : line.split('\0'))
        arguments << QString::fromUtf8(part);
    const ParsedCommandLine parsed = CommandLine::parse(arguments);
    FUZZ_CHECK(!parsed.text.isEmpty() || parsed.action == ParsedCommandLine::Action::Run ||
                   (parsed.action == ParsedCommandLine::Action::Complete &&
                    !parsed.complete.isEmpty()),
               "help, version or a refusal without text");
    if (parsed.action == ParsedCommandLine::Action::Run) {
        const StationOptions& o = parsed.options;
        const bool takesFile = o.command == Command::Program || o.command == Command::Verify ||
                               o.command == Command::Read;
        FUZZ_CHECK(takesFile != o.file.isEmpty(), "file given to the wrong command");
        FUZZ_CHECK(!o.count || (o.all && *o.count >= 1), "count without all");
        FUZZ_CHECK(!o.wait || o.wait->count() >= 0, "negative wait");
        FUZZ_CHECK(!o.force || o.command == Command::Read, "force outside read");
        for (const QString& name : o.serials + o.ports)
            FUZZ_CHECK(!name.isEmpty(), "empty device name");
        FUZZ_CHECK(o.command != Command::Read || !o.mayChooseSeveral() ||
                       o.file.contains(kPortPlaceholder) || o.file.contains(kSerialPlaceholder),
                   "several read-outs into one file");
        // Automatic mode never takes whatever device appears.
        FUZZ_CHECK(!o.autoMode || !o.ports.isEmpty() || !o.serials.isEmpty() ||
                       (o.all && !o.expectModel.isEmpty()),
                   "automatic mode without a scope");
        FUZZ_CHECK(!o.autoMode || (o.command != Command::List && o.command != Command::Read &&
                                   !o.count && !o.wait),
                   "automatic mode with list, read, --count or --wait");
        FUZZ_CHECK(o.autoMode || (!o.includePresent && !o.units && !o.runFor),
                   "an automatic mode option without --auto");
        FUZZ_CHECK(!o.units || *o.units >= 1, "no units");
        FUZZ_CHECK(!o.runFor || o.runFor->count() > 0, "no time");
    }

    const QList<QByteArray> reported = device.split('\0');
    const QString serial = QString::fromUtf8(reported.value(0));
    const QString port = QString::fromUtf8(reported.value(1));
    checkSafe(serial);
    checkSafe(port);
    const QString name = readOutFileName(QStringLiteral("out/{serial}-{port}.bin"), port, serial);
    FUZZ_CHECK(name.startsWith(QStringLiteral("out/")) && name.count(u'/') == 1,
               "the device's values left the folder: %s", qPrintable(name));
    return 0;
}
