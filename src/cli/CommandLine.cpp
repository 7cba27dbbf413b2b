// SPDX-FileCopyrightText: 2026 ZELMORA BootLoader developers
// SPDX-License-Identifier: Apache-2.0

#include "CommandLine.h"

#include <QCommandLineParser>
#include <QRegularExpression>
#include <QSysInfo>

#include <cmath>

namespace {

// Fixed name for the help, the version line and the usage hint, so that they read the same however
// the program was started.
const QString kProgram = QStringLiteral("zelmora-flash");
// Longer waits are a typo more likely than a plan; the limit also keeps the milliseconds
// well inside their type.
constexpr double kMaxWaitSeconds = 7 * 24 * 3600;
constexpr int kMaxCount = 1000;
constexpr int kMaxUnits = 1000000;

// --for: "90s", "30m", "8h" or plain seconds ("90", "0.5").
std::optional<std::chrono::milliseconds> parseDuration(const QString& text)
{
    // The number needs a digit on both sides of the point and has no sign or exponent, so ".5",
    // "5.", "-1" and "1e3" do not match. "0.5h" is captured as "0.5" and "h", giving 1800 seconds
    // and a result of 1800000 ms.
    static const QRegularExpression form(QStringLiteral("^([0-9]+(?:\\.[0-9]+)?)([smh]?)$"));
    const QRegularExpressionMatch match = form.match(text);
    if (!match.hasMatch())
        return std::nullopt;
    const QString unit = match.captured(2);
    const double seconds = match.captured(1).toDouble() * (unit == u"h"   ? 3600.0
                                                           : unit == u"m" ? 60.0
                                                                          : 1.0);
    // A very long run of digits matches the pattern but converts to infinity, hence the finiteness
    // test. Zero is refused here, unlike for --wait. The upper limit is inclusive: "168h" is
    // exactly 604800 seconds and passes, "169h" does not.
    if (!std::isfinite(seconds) || seconds <= 0 || seconds > kMaxWaitSeconds)
        return std::nullopt;
    return std::chrono::milliseconds(std::llround(seconds * 1000));
}
constexpr int kMaxRetries = 10;
// A SHA-256 is 256 bits, and a hex digit holds four of them.
constexpr qsizetype kSha256Digits = 64;

// One row ties the word typed by the user to its Command and says whether a FILE must follow.
// parse() looks rows up by name and commandName() by command, so a new command needs its row here
// for both.
struct CommandEntry
{
    const char* name;
    Command command;
    bool takesFile;
};
constexpr CommandEntry kCommands[] = {
    {"list", Command::List, false},     {"program", Command::Program, true},
    {"verify", Command::Verify, true},  {"read", Command::Read, true},
    {"erase", Command::Erase, false},   {"report", Command::Report, true},
};

// The short and long options that take a value, whose next argument is that value.
bool takesValue(const QString& argument)
{
    // Whole arguments are compared, so "--port=1-1.2" is not in the list: it carries its value
    // itself and the argument after it must not be skipped. wantsJson() relies on this.
    static const QStringList options{"-s", "--serial", "-p", "--port", "-n",
                                     "--count", "-w", "--wait", "--complete"};
    return options.contains(argument);
}

// The program's own name, whatever path it was started by.
QString withProgramName(QString helpText, const QString& startedAs)
{
    // The name is replaced in the first line only, where the parser puts its usage text; the same
    // characters further down belong to the descriptions and stay. An empty startedAs has to be
    // excluded, since indexOf() would find it at 0 and the program name would be inserted there.
    const qsizetype lineEnd = helpText.indexOf(u'\n');
    const qsizetype at = startedAs.isEmpty() ? -1 : helpText.indexOf(startedAs);
    if (at >= 0 && (lineEnd < 0 || at < lineEnd))
        helpText.replace(at, startedAs.size(), kProgram);
    return helpText;
}

} // namespace

// Reverse lookup in kCommands; a Command without a row gives an empty string.
QString commandName(Command command)
{
    for (const CommandEntry& entry : kCommands) {
        if (entry.command == command)
            return QString::fromLatin1(entry.name);
    }
    return {};
}

// Scans the raw arguments without the parser, because usageError() must know the output format
// even when parsing itself has failed. The scan starts at 1, as the first argument is the program.
bool CommandLine::wantsJson(const QStringList& arguments)
{
    for (qsizetype i = 1; i < arguments.size(); ++i) {
        const QString& a = arguments.at(i);
        // Everything after "--" is positional, so a file called "--json" there does not ask for
        // JSON.
        if (a == QLatin1String("--"))
            return false;
        // "--json=x" is an error to the parser, as the option takes no value, but it still shows
        // that the caller expects JSON, so the error is reported that way.
        if (a == QLatin1String("--json") || a.startsWith(QLatin1String("--json=")))
            return true;
        // The next argument is a value even if it looks like an option: in "--serial -j" the "-j"
        // is the serial number.
        if (takesValue(a)) {
            ++i;
            continue;
        }
        // A single dash followed by at least one letter; a lone "-" is not a group of options.
        if (a.size() > 1 && a[0] == u'-' && a[1] != u'-') {
            // -qj: flags; a letter that takes a value takes the rest of the group.
            for (qsizetype k = 1; k < a.size(); ++k) {
                if (a[k] == u'j')
                    return true;
                // In "-aw5j" the letter w takes "5j" as its value, so that j is no flag and the
                // scan of the group ends. In "-aw 5" the w is the last letter, so its value is the
                // next argument and is skipped. These letters must match the short options that
                // take a value.
                if (QStringLiteral("spnw").contains(a[k])) {
                    if (k == a.size() - 1)
                        ++i;
                    break;
                }
            }
        }
    }
    return false;
}

// Goes from the general to the particular: syntax, then the requests that need no command
// (--complete, --help, --version), then the command and its files, then each option with its range
// and the commands it fits, and last the rules between options. The first problem found is the one
// reported. Nothing is printed and no device is touched; the caller acts on the returned action.
ParsedCommandLine CommandLine::parse(const QStringList& arguments)
{
    ParsedCommandLine parsed;
    // Drops whatever options were already filled in, so a caller never sees half a command line;
    // only json survives, taken from the raw arguments. message is the bare reason, text the same
    // with the hint to --help for printing.
    auto usageError = [&](const QString& message) {
        parsed.action = ParsedCommandLine::Action::UsageError;
        parsed.options = StationOptions{};
        parsed.options.json = wantsJson(arguments);
        parsed.message = message;
        parsed.text = message + u'\n' +
                      tr("Try '%1 --help' for more information.").arg(kProgram) + u'\n';
        return parsed;
    };

    QCommandLineParser parser;
    parser.setApplicationDescription(
        tr("Programs, verifies, reads out and erases ZELMORA bootloader devices over USB.") +
        QStringLiteral("\n\n") + tr("Commands:") + u'\n' +
        tr("  list            list every bootloader present and its state") + u'\n' +
        tr("  program FILE    erase, write FILE, read back and verify") + u'\n' +
        tr("  verify FILE     read back and compare with FILE, nothing written") + u'\n' +
        tr("  read FILE       save the device's memory to FILE") + u'\n' +
        tr("  erase           erase the program memory") + u'\n' +
        tr("  report FILE...  count passed, failed and interrupted attempts in audit logs") +
        QStringLiteral("\n\n") +
        tr("Automatic mode (--auto with program, verify or erase) keeps running and runs\n"
           "every bootloader in its scope once as it is plugged in: a unit is new when it\n"
           "is plugged into a port after a removal. It needs a scope: --port, --serial,\n"
           "or --all with --expect-model. It ends on Ctrl-C or SIGTERM, after --units or\n"
           "after --for."));
    // Declared as an ordinary option, so parse() decides what help prints and can append the exit
    // codes.
    const QCommandLineOption help({QStringLiteral("h"), QStringLiteral("help")},
                                  tr("Show this help and exit."));
    const QCommandLineOption version({QStringLiteral("V"), QStringLiteral("version")},
                                     tr("Show the version and exit."));
    const QCommandLineOption serial(
        {QStringLiteral("s"), QStringLiteral("serial")},
        tr("Use the device with serial number S (repeatable). Serials can repeat: on a bench "
           "use --port."),
        QStringLiteral("S"));
    const QCommandLineOption port({QStringLiteral("p"), QStringLiteral("port")},
                                  tr("Use the device on USB port path P, e.g. 1-1.2 "
                                     "(repeatable; see 'list')."),
                                  QStringLiteral("P"));
    const QCommandLineOption all({QStringLiteral("a"), QStringLiteral("all")},
                                 tr("Use every bootloader present (or every one matching "
                                    "--serial/--port), in parallel."));
    const QCommandLineOption count({QStringLiteral("n"), QStringLiteral("count")},
                                   tr("With --all: need at least N bootloaders (with --wait, "
                                      "wait for them)."),
                                   QStringLiteral("N"));
    const QCommandLineOption wait({QStringLiteral("w"), QStringLiteral("wait")},
                                  tr("Wait up to SECONDS for the device(s) to appear."),
                                  tr("SECONDS"));
    const QCommandLineOption json({QStringLiteral("j"), QStringLiteral("json")},
                                  tr("Write JSON Lines to standard output."));
    const QCommandLineOption quiet({QStringLiteral("q"), QStringLiteral("quiet")},
                                   tr("No progress and no table on standard error."));
    const QCommandLineOption force({QStringLiteral("f"), QStringLiteral("force")},
                                   tr("read: replace FILE if it exists."));
    // Long form only: "-a" is --all.
    const QCommandLineOption autoMode(QStringLiteral("auto"),
                                      tr("Automatic mode: run every bootloader in scope once as "
                                         "it is plugged in, until stopped."));
    const QCommandLineOption includePresent(
        QStringLiteral("include-present"),
        tr("With --auto: also run the units plugged in before the start (they are left alone "
           "otherwise)."));
    const QCommandLineOption units(QStringLiteral("units"),
                                   tr("With --auto: stop after N units have been run."),
                                   QStringLiteral("N"));
    const QCommandLineOption runFor(QStringLiteral("for"),
                                    tr("With --auto: take no new unit after DURATION (90s, 30m, "
                                       "8h, or seconds); the units under way finish."),
                                    QStringLiteral("DURATION"));
    const QCommandLineOption expectSha256(
        QStringLiteral("expect-sha256"),
        tr("Refuse to start unless the image's SHA-256 is HEX (64 hex digits)."),
        QStringLiteral("HEX"));
    const QCommandLineOption expectModel(
        QStringLiteral("expect-model"),
        tr("Refuse every unit whose serial number does not start with model code CODE "
           "(e.g. KX3); it is not even opened."),
        tr("CODE"));
    const QCommandLineOption retries(
        QStringLiteral("retries"),
        tr("After a communication failure, run the unit's whole command again, at most N "
           "more times (0 to %1; default 0).").arg(kMaxRetries),
        QStringLiteral("N"));
    const QCommandLineOption log(
        QStringLiteral("log"),
        tr("Append a record of every attempt to the audit log FILE (JSON Lines; not for "
           "list). Nothing is sent to a unit before its start is on disk."),
        tr("FILE"));
    const QCommandLineOption station(QStringLiteral("station"),
                                     tr("The station's name in the audit log (default: the "
                                        "host name)."),
                                     tr("NAME"));
    const QCommandLineOption operatorName(QStringLiteral("operator"),
                                          tr("The operator's name in the audit log."),
                                          tr("NAME"));
    const QCommandLineOption localTime(QStringLiteral("local-time"),
                                       tr("report: hours in local time instead of UTC."));
    // For the shell's completion: the serials or ports of the bootloaders the system lists,
    // without opening or asking any of them.
    QCommandLineOption complete(QStringLiteral("complete"), QString(), QStringLiteral("WHAT"));
    complete.setFlags(QCommandLineOption::HiddenFromHelp);
    parser.addOptions({help, version, serial, port, all, count, wait, json, quiet, force,
                       expectSha256, expectModel, retries, log, station, operatorName,
                       autoMode, includePresent, units, runFor, complete});
    parser.addOption(localTime);
    parser.addPositionalArgument(tr("command"), tr("list, program, verify, read, erase or report."),
                                 tr("COMMAND"));
    // The brackets only shape the usage line. The parser does not enforce positional arguments, so
    // their number is checked by hand below.
    parser.addPositionalArgument(tr("file"), tr("The file of the command."), tr("[FILE]"));

    // parse() reports an error and returns, whereas process() would print and end the program by
    // itself, leaving no chance to answer in JSON.
    if (!parser.parse(arguments))
        return usageError(parser.errorText());
    // Handled before the command is looked for, since a shell asks for completions while the
    // command line is still incomplete.
    if (parser.isSet(complete)) {
        const QString what = parser.value(complete);
        if (what != QLatin1String("serial") && what != QLatin1String("port"))
            return usageError(tr("--complete takes serial or port."));
        parsed.action = ParsedCommandLine::Action::Complete;
        parsed.complete = what;
        return parsed;
    }
    // Placed before the command checks, so --help works with no command or an unknown one. An
    // unknown option has already ended in a usage error by now. With both --help and --version,
    // help wins.
    if (parser.isSet(help)) {
        parsed.action = ParsedCommandLine::Action::Help;
        // helpText() names the program from the application's own arguments, not from the list
        // passed to parse(), so the name to replace has to come from there too. A QCoreApplication
        // must therefore exist.
        const QString startedAs = QCoreApplication::arguments().value(0);
        parsed.text = withProgramName(parser.helpText(), startedAs) + u'\n' +
                      tr("Exit status:\n"
                         "  0 done, 1 verification mismatch, 2 usage error, 3 no device,\n"
                         "  4 no access, 5 communication failure, 6 image refused,\n"
                         "  7 device in use, 8 audit log not written, 130 SIGINT,\n"
                         "  143 SIGTERM.") +
                      u'\n';
        return parsed;
    }
    if (parser.isSet(version)) {
        parsed.action = ParsedCommandLine::Action::Version;
        // QStringLiteral needs the macro to be a string literal at compile time.
        parsed.text = kProgram + u' ' + QStringLiteral(ZELMORA_FLASH_VERSION) + u'\n';
        return parsed;
    }

    const QStringList positional = parser.positionalArguments();
    if (positional.isEmpty())
        return usageError(tr("No command given."));
    // Stays null when no row matches. The comparison is exact and case-sensitive: "List" is
    // unknown.
    const CommandEntry* entry = nullptr;
    for (const CommandEntry& candidate : kCommands) {
        if (positional.front() == QLatin1String(candidate.name))
            entry = &candidate;
    }
    if (!entry)
        return usageError(tr("Unknown command '%1'.").arg(positional.front()));
    // Counts the command word itself. For "verify a.bin b.bin" it is 2, so the third word, at
    // index 2, is the one reported as unexpected; for "list x" it is 1 and "x" is reported.
    const qsizetype wanted = entry->takesFile ? 2 : 1;
    if (positional.size() < wanted)
        return usageError(tr("'%1' needs a FILE.").arg(positional.front()));
    // report reads one log or several.
    if (positional.size() > wanted && entry->command != Command::Report)
        return usageError(tr("Unexpected argument '%1'.").arg(positional.at(wanted)));

    // Refers into parsed. usageError() assigns new options to the same object, so the values read
    // through o are reset with it.
    StationOptions& o = parsed.options;
    o.command = entry->command;
    if (entry->takesFile) {
        o.file = positional.at(1);
        if (o.file.isEmpty())
            return usageError(tr("The FILE name is empty."));
    }
    if (o.command == Command::Report) {
        // The words after the command, including the first, which is in o.file as well. A null
        // QString compares equal to an empty one, so this search finds an empty name at any
        // position.
        o.logs = positional.mid(1);
        if (o.logs.contains(QString()))
            return usageError(tr("The FILE name is empty."));
    }
    o.localTime = parser.isSet(localTime);
    if (o.localTime && o.command != Command::Report)
        return usageError(tr("--local-time applies to 'report' only."));
    // A device named twice is one device.
    o.serials = parser.values(serial);
    o.serials.removeDuplicates();
    o.ports = parser.values(port);
    o.ports.removeDuplicates();
    // An empty value, as from an unset shell variable, would still make its list non-empty and so
    // pass for a scope in the --auto check below.
    for (const QString& value : o.serials + o.ports) {
        if (value.isEmpty())
            return usageError(tr("--serial and --port need a value."));
    }
    o.all = parser.isSet(all);
    o.json = parser.isSet(json);
    o.quiet = parser.isSet(quiet);
    o.force = parser.isSet(force);

    if (parser.isSet(count)) {
        if (!o.all)
            return usageError(tr("--count needs --all."));
        bool ok = false;
        // toInt() wants the whole text to be a number that fits an int: "3x", "2.5" and an
        // overflowing value all clear ok.
        const int n = parser.value(count).toInt(&ok);
        if (!ok || n < 1 || n > kMaxCount)
            return usageError(tr("--count needs a whole number from 1 to %1.").arg(kMaxCount));
        o.count = n;
    }
    if (parser.isSet(wait)) {
        bool ok = false;
        const double seconds = parser.value(wait).toDouble(&ok);
        if (!ok || !std::isfinite(seconds) || seconds < 0 || seconds > kMaxWaitSeconds)
            return usageError(tr("--wait needs a number of seconds from 0 to %1.")
                                  .arg(kMaxWaitSeconds, 0, 'f', 0));
        o.wait = std::chrono::milliseconds(std::llround(seconds * 1000));
    }
    if (o.force && o.command != Command::Read)
        return usageError(tr("--force applies to 'read' only."));

    // list and report touch no device's memory: nothing to guard, retry or log.
    const bool touchesMemory = o.command != Command::List && o.command != Command::Report;
    const QString commandWord = commandName(o.command);
    if (parser.isSet(expectSha256)) {
        // Lowered before the check, so a digest pasted in capitals is accepted and stored in one
        // form.
        o.expectSha256 = parser.value(expectSha256).toLower();
        static const QRegularExpression hex(QStringLiteral("^[0-9a-f]*$"));
        // The pattern tests only the characters and would accept any length, so the size test is
        // needed beside it.
        if (o.expectSha256.size() != kSha256Digits || !hex.match(o.expectSha256).hasMatch())
            return usageError(tr("--expect-sha256 needs the SHA-256 as 64 hex digits."));
        if (o.command != Command::Program && o.command != Command::Verify)
            return usageError(tr("--expect-sha256 applies to 'program' and 'verify' only."));
    }
    if (parser.isSet(expectModel)) {
        o.expectModel = parser.value(expectModel);
        // An empty code is a prefix of every serial number and would refuse nothing. It also could
        // not be told apart from an absent option in the --auto --all check below.
        if (o.expectModel.isEmpty())
            return usageError(tr("--expect-model needs a model code, e.g. KX3."));
        if (!touchesMemory)
            return usageError(tr("--expect-model does not apply to '%1'.").arg(commandWord));
    }
    if (parser.isSet(retries)) {
        bool ok = false;
        const int n = parser.value(retries).toInt(&ok);
        // Zero is valid and means a single attempt, the same as leaving the option out.
        if (!ok || n < 0 || n > kMaxRetries)
            return usageError(tr("--retries needs a whole number from 0 to %1.").arg(kMaxRetries));
        if (!touchesMemory)
            return usageError(tr("--retries does not apply to '%1'.").arg(commandWord));
        o.retries = n;
    }
    if (parser.isSet(log)) {
        o.logFile = parser.value(log);
        // From here on an empty logFile means that no log was asked for.
        if (o.logFile.isEmpty())
            return usageError(tr("--log needs a FILE."));
        if (!touchesMemory)
            return usageError(tr("'%1' touches no device's memory and keeps no audit log; "
                                 "--log applies to program, verify, read and erase.")
                                  .arg(commandWord));
    }
    // Must come after --log has been read, because it tests logFile rather than the option.
    if ((parser.isSet(station) || parser.isSet(operatorName)) && o.logFile.isEmpty())
        return usageError(tr("--station and --operator need --log."));
    // The host name stands in only when --station is absent. An explicit empty name is kept here
    // and refused just below, while an empty operator name is accepted.
    o.stationName = parser.isSet(station) ? parser.value(station) : QSysInfo::machineHostName();
    o.operatorName = parser.value(operatorName);
    if (parser.isSet(station) && o.stationName.isEmpty())
        return usageError(tr("--station needs a NAME."));
    o.autoMode = parser.isSet(autoMode);
    o.includePresent = parser.isSet(includePresent);
    if (parser.isSet(units)) {
        bool ok = false;
        const int n = parser.value(units).toInt(&ok);
        if (!ok || n < 1 || n > kMaxUnits)
            return usageError(tr("--units needs a whole number from 1 to %1.").arg(kMaxUnits));
        o.units = n;
    }
    if (parser.isSet(runFor)) {
        // Empty both for a text of the wrong form and for a duration out of range; one message
        // covers the two.
        o.runFor = parseDuration(parser.value(runFor));
        if (!o.runFor)
            return usageError(tr("--for needs a duration such as 90s, 30m or 8h (at most %1 "
                                 "hours), or a number of seconds.")
                                  .arg(int(kMaxWaitSeconds / 3600)));
    }
    if (!o.autoMode) {
        // Each of these options has a single name, so constFirst() is the long one and the message
        // reads, for example, "--units needs --auto."
        for (const QCommandLineOption* option : {&includePresent, &units, &runFor}) {
            if (parser.isSet(*option))
                return usageError(
                    tr("--%1 needs --auto.").arg(option->names().constFirst()));
        }
    } else {
        if (o.command == Command::List || o.command == Command::Read)
            return usageError(tr("--auto runs program, verify or erase; not '%1'.")
                                  .arg(commandName(o.command)));
        if (o.count)
            return usageError(tr("--count does not go with --auto: automatic mode takes each "
                                 "unit as it is plugged in."));
        // A wait of zero is refused as well: what counts is that the option was given, not how
        // long it waits.
        if (o.wait)
            return usageError(tr("--wait does not go with --auto: automatic mode waits until "
                                 "it is stopped (see --units and --for)."));
        if (!o.all && o.ports.isEmpty() && o.serials.isEmpty())
            return usageError(tr("--auto needs a scope: --port (one or more), --serial, or "
                                 "--all with --expect-model. It never takes whatever device "
                                 "is plugged in."));
        // Also applies when --all is narrowed by --port or --serial: the model code is still
        // required.
        if (o.all && o.expectModel.isEmpty())
            return usageError(tr("--auto --all needs --expect-model, so that a unit of another "
                                 "model is never run."));
    }
    // Either placeholder is enough. Without one, the devices would all be given the same file
    // name. This has to wait until the command, the file and the device selection are known.
    if (o.command == Command::Read && o.mayChooseSeveral() &&
        !o.file.contains(kPortPlaceholder) && !o.file.contains(kSerialPlaceholder))
        return usageError(tr("With several devices the FILE name must contain {port} or "
                             "{serial}, so that each device gets its own file."));

    // The only place that sets Run, reached once every check above has passed.
    parsed.action = ParsedCommandLine::Action::Run;
    return parsed;
}
