// SPDX-FileCopyrightText: 2026 ZELMORA BootLoader developers
// SPDX-License-Identifier: Apache-2.0

// The command line: each command with its file, the device choice options, and every way a
// command line can be refused (exit code 2 before anything is looked at).

#include "CommandLine.h"

#include <QTest>

namespace {

using Action = ParsedCommandLine::Action;

// Puts a program name in front, as in a real argument list, and splits at single spaces. There is
// no quoting, and two spaces in a row would make an empty argument, so tests that need one build
// their list by hand.
ParsedCommandLine parse(const QString& line)
{
    QStringList arguments{QStringLiteral("zelmora-flash")};
    // Splitting an empty string gives one empty argument, which is not the same as no arguments;
    // the row "nothing" needs the latter.
    if (!line.isEmpty())
        arguments += line.split(u' ');
    return CommandLine::parse(arguments);
}

} // namespace

class CommandLineTest : public QObject
{
    Q_OBJECT
private slots:
    void accepted_data()
    {
        QTest::addColumn<QString>("line");
        // The command travels as an int, so the enum needs no meta type declaration of its own.
        QTest::addColumn<int>("command");
        QTest::addColumn<QString>("file");
        QTest::newRow("list") << "list" << int(Command::List) << "";
        QTest::newRow("program") << "program image.upg" << int(Command::Program) << "image.upg";
        QTest::newRow("verify") << "verify image.upg" << int(Command::Verify) << "image.upg";
        QTest::newRow("read") << "read backup.bin" << int(Command::Read) << "backup.bin";
        QTest::newRow("erase") << "erase" << int(Command::Erase) << "";
        QTest::newRow("options before the command")
            << "--json -q program a.upg" << int(Command::Program) << "a.upg";
        // After "--" a leading dash no longer marks an option, so such a name reaches the file
        // unchanged.
        QTest::newRow("a file name after --")
            << "program -- -odd.upg" << int(Command::Program) << "-odd.upg";
        // The placeholder is what lets --all go with read, and it is kept as written: parsing does
        // not fill it in.
        QTest::newRow("several with a placeholder")
            << "--all read out-{port}.bin" << int(Command::Read) << "out-{port}.bin";
        // For a report the first log also appears as the file; the full list is checked in
        // reportTakesSeveralLogs().
        QTest::newRow("report") << "report a.jsonl" << int(Command::Report) << "a.jsonl";
    }
    void accepted()
    {
        QFETCH(QString, line);
        QFETCH(int, command);
        QFETCH(QString, file);
        const ParsedCommandLine p = parse(line);
        QCOMPARE(p.action, Action::Run);
        QCOMPARE(int(p.options.command), command);
        QCOMPARE(p.options.file, file);
    }

    void deviceChoiceOptions()
    {
        // Long and short forms are mixed on purpose: both must add to the same list, in the order
        // given. The --all is needed as well, since --count is refused without it.
        const ParsedCommandLine p = parse(QStringLiteral(
            "program --serial KX312 -s KX313 --port 1-1.2 -p 1-1.3 --all -n 4 --wait 2.5 "
            "--json --quiet x.upg"));
        QCOMPARE(p.action, Action::Run);
        const StationOptions& o = p.options;
        QCOMPARE(o.serials, QStringList({"KX312", "KX313"}));
        QCOMPARE(o.ports, QStringList({"1-1.2", "1-1.3"}));
        QVERIFY(o.all);
        QCOMPARE(o.count, 4);
        QCOMPARE(o.wait, std::chrono::milliseconds(2500));
        QVERIFY(o.json);
        QVERIFY(o.quiet);
        QVERIFY(!o.force);
        QVERIFY(parse(QStringLiteral("read --force b.bin")).options.force);
        // Without --wait the value is absent, not zero, so the two cases can be told apart.
        QCOMPARE(parse(QStringLiteral("list")).options.wait, std::nullopt);
    }

    void reportTakesSeveralLogs()
    {
        const ParsedCommandLine p =
            parse(QStringLiteral("report --local-time --json a.jsonl b.jsonl c.jsonl"));
        QCOMPARE(p.action, Action::Run);
        QCOMPARE(p.options.command, Command::Report);
        QCOMPARE(p.options.logs, QStringList({"a.jsonl", "b.jsonl", "c.jsonl"}));
        QVERIFY(p.options.localTime);
        QVERIFY(p.options.json);
        QVERIFY(!parse(QStringLiteral("report a.jsonl")).options.localTime);
        // The empty name is built by hand as the last of two logs, so the check has to cover each
        // log and not just the first.
        const QStringList emptyLog{QStringLiteral("zelmora-flash"), QStringLiteral("report"),
                                   QStringLiteral("a.jsonl"), QString()};
        QCOMPARE(CommandLine::parse(emptyLog).action, Action::UsageError);
    }

    void refused_data()
    {
        QTest::addColumn<QString>("line");
        // A piece of the message, not all of it, so the wording around it can change without
        // touching the table.
        QTest::addColumn<QString>("says");
        QTest::newRow("nothing") << "" << "No command";
        QTest::newRow("unknown command") << "flash x.upg" << "Unknown command 'flash'";
        QTest::newRow("program without a file") << "program" << "needs a FILE";
        QTest::newRow("read without a file") << "read" << "needs a FILE";
        QTest::newRow("erase with a file") << "erase x.upg" << "Unexpected argument 'x.upg'";
        QTest::newRow("two files") << "program a.upg b.upg" << "Unexpected argument 'b.upg'";
        QTest::newRow("unknown option") << "list --colour" << "colour";
        QTest::newRow("serial without value") << "list --serial" << "serial";
        QTest::newRow("count without all") << "erase --count 2" << "--count needs --all";
        QTest::newRow("count zero") << "erase --all --count 0" << "whole number";
        QTest::newRow("count not a number") << "erase --all --count two" << "whole number";
        // The value itself starts with a dash, so it might be read as an option. The row only asks
        // that the message names --wait, whichever way it is refused.
        QTest::newRow("negative wait") << "erase --wait -1" << "--wait";
        QTest::newRow("wait not a number") << "erase --wait soon" << "--wait";
        // "nan" can be read as a floating-point number, and comparisons with it are false, so a
        // plain test for negative or too large values would let it pass.
        QTest::newRow("wait nan") << "erase --wait nan" << "--wait";
        QTest::newRow("wait too long") << "erase --wait 1e12" << "--wait";
        QTest::newRow("force outside read") << "program --force a.upg" << "--force";
        // A read that may reach several devices would write them all to one file. Each of the next
        // three rows can choose more than one device, so the name has to hold a placeholder.
        QTest::newRow("read of all without placeholder")
            << "read --all backup.bin" << "{port} or {serial}";
        QTest::newRow("read of two serials without placeholder")
            << "read -s A -s B backup.bin" << "{port} or {serial}";
        QTest::newRow("read of a serial and a port without placeholder")
            << "read -s A -p 1-1 backup.bin" << "{port} or {serial}";
        QTest::newRow("report without a log") << "report" << "needs a FILE";
        QTest::newRow("local time outside report") << "list --local-time" << "--local-time";
        QTest::newRow("auto without a scope") << "--auto program a.upg" << "--auto needs a scope";
        // A scope of every device is accepted in automatic mode only together with a model to
        // expect.
        QTest::newRow("auto, all without a model")
            << "--auto --all program a.upg" << "--expect-model";
        QTest::newRow("auto list") << "--auto -p 1-1 list" << "not 'list'";
        QTest::newRow("auto read") << "--auto -p 1-1 read b-{port}.bin" << "not 'read'";
        QTest::newRow("auto with count") << "--auto --all --count 2 erase" << "--count does not go";
        QTest::newRow("auto with wait") << "--auto -p 1-1 --wait 5 erase" << "--wait does not go";
        QTest::newRow("include-present without auto") << "-p 1-1 --include-present erase"
                                                      << "--include-present needs --auto";
        QTest::newRow("units without auto") << "-p 1-1 --units 3 erase" << "--units needs --auto";
        QTest::newRow("for without auto") << "-p 1-1 --for 8h erase" << "--for needs --auto";
        QTest::newRow("units zero") << "--auto -p 1-1 --units 0 erase" << "whole number";
        QTest::newRow("units not a number") << "--auto -p 1-1 --units many erase" << "whole number";
        QTest::newRow("for zero") << "--auto -p 1-1 --for 0 erase" << "--for needs a duration";
        QTest::newRow("for negative") << "--auto -p 1-1 --for -5m erase" << "--for";
        QTest::newRow("for in days") << "--auto -p 1-1 --for 2d erase" << "--for needs a duration";
        // The unit is valid, so the length alone is refused: 8h passes in automaticMode_data(),
        // 200h does not.
        QTest::newRow("for too long") << "--auto -p 1-1 --for 200h erase" << "--for needs a duration";
    }
    void refused()
    {
        QFETCH(QString, line);
        QFETCH(QString, says);
        const ParsedCommandLine p = parse(line);
        QCOMPARE(p.action, Action::UsageError);
        QVERIFY2(p.text.contains(says), qPrintable(p.text));
        // Whatever the mistake, the message must also point to the help.
        QVERIFY(p.text.contains(QStringLiteral("--help")));
    }

    void automaticMode_data()
    {
        QTest::addColumn<QString>("line");
        QTest::addColumn<QStringList>("ports");
        // Zero can stand for "not given" because refused_data() shows that a zero is refused for
        // both --units and --for, so no accepted line can mean it.
        QTest::addColumn<int>("units");       // 0: none
        QTest::addColumn<qint64>("forMs");    // 0: none
        QTest::addColumn<bool>("includePresent");
        QTest::newRow("ports, nothing else")
            << "--auto -p 1-1 -p 1-2 program a.upg" << QStringList{"1-1", "1-2"} << 0
            << qint64(0) << false;
        QTest::newRow("a count of units, present ones too")
            << "--auto -p 1-1 --units 40 --include-present verify a.upg" << QStringList{"1-1"}
            << 40 << qint64(0) << true;
        QTest::newRow("hours") << "--auto -p 1-1 --for 8h erase" << QStringList{"1-1"} << 0
                               << qint64(8 * 3600 * 1000) << false;
        QTest::newRow("minutes") << "--auto -p 1-1 --for 30m erase" << QStringList{"1-1"} << 0
                                 << qint64(30 * 60 * 1000) << false;
        QTest::newRow("seconds") << "--auto -p 1-1 --for 90s erase" << QStringList{"1-1"} << 0
                                 << qint64(90 * 1000) << false;
        // A number without a letter counts as seconds and may have a fraction: 1.5 becomes 1500
        // ms. The scope is a serial here, so the list of ports stays empty.
        QTest::newRow("plain seconds") << "--auto -s KX312 --for 1.5 erase" << QStringList{}
                                       << 0 << qint64(1500) << false;
    }
    void automaticMode()
    {
        QFETCH(QString, line);
        QFETCH(QStringList, ports);
        QFETCH(int, units);
        QFETCH(qint64, forMs);
        QFETCH(bool, includePresent);
        const ParsedCommandLine p = parse(line);
        QCOMPARE(p.action, Action::Run);
        const StationOptions& o = p.options;
        QVERIFY(o.autoMode);
        QCOMPARE(o.ports, ports);
        QCOMPARE(o.units.value_or(0), units);
        QCOMPARE(qint64(o.runFor.value_or(std::chrono::milliseconds(0)).count()), forMs);
        QCOMPARE(o.includePresent, includePresent);
        // The same kind of line without --auto, to show that the mode is off unless asked for.
        QVERIFY(!parse(QStringLiteral("-p 1-1 erase")).options.autoMode);
    }

    void emptyValuesAreRefused()
    {
        // These lists are built by hand because a line split at spaces cannot end in an empty
        // value without relying on a trailing space.
        const QStringList base{QStringLiteral("zelmora-flash"), QStringLiteral("erase")};
        QCOMPARE(CommandLine::parse(base + QStringList{"--serial", ""}).action, Action::UsageError);
        QCOMPARE(CommandLine::parse(base + QStringList{"--port", ""}).action, Action::UsageError);
        const QStringList read{QStringLiteral("zelmora-flash"), QStringLiteral("read"), QString()};
        QCOMPARE(CommandLine::parse(read).action, Action::UsageError);
    }

    void aDeviceNamedTwiceIsNamedOnce()
    {
        // Each name is given twice and counts once, but one port and one serial remain, and those
        // may be two different devices.
        const ParsedCommandLine p =
            parse(QStringLiteral("read -p 1-1 --port 1-1 -s KX312 -s KX312 backup.bin"));
        // A serial and a port may still be two devices: that read needs a placeholder.
        QCOMPARE(p.action, Action::UsageError);
        // With the serial gone, the repeated port comes down to a single device, so a plain file
        // name is accepted again.
        const ParsedCommandLine q = parse(QStringLiteral("read -p 1-1 --port 1-1 backup.bin"));
        QCOMPARE(q.action, Action::Run);
        QCOMPARE(q.options.ports, QStringList{QStringLiteral("1-1")});
        QVERIFY(!q.options.mayChooseSeveral());
    }

    void wantsJson_data()
    {
        QTest::addColumn<QString>("line");
        QTest::addColumn<bool>("json");
        // This line would be refused for --bogus, yet JSON is still recognised: the question is
        // answered from the raw arguments, even when parsing fails.
        QTest::newRow("--json") << "--json --bogus" << true;
        QTest::newRow("-j late") << "list erase -j" << true;
        QTest::newRow("--json=") << "--json=1 list" << true;
        QTest::newRow("a group") << "-aqj erase" << true;
        // The -s at the end of the group takes the next argument as its value, so --json is a
        // serial here and not an option.
        QTest::newRow("a group ending in a value letter") << "-qs --json erase" << false;
        // What follows s inside the group is its value, so the j is a serial. In "-aqj" above no
        // letter takes a value, and the j counts.
        QTest::newRow("a group with its value inside") << "-sj erase" << false;
        QTest::newRow("the value of --port") << "--port --json erase" << false;
        // Behind "--" it is a file name, however much it looks like an option.
        QTest::newRow("after --") << "program -- --json" << false;
        QTest::newRow("none") << "--bogus erase" << false;
    }
    void wantsJson()
    {
        QFETCH(QString, line);
        QFETCH(bool, json);
        QStringList arguments{QStringLiteral("zelmora-flash")};
        arguments += line.split(u' ');
        QCOMPARE(CommandLine::wantsJson(arguments), json);
    }

    void helpAndVersion()
    {
        const ParsedCommandLine help = parse(QStringLiteral("--help"));
        QCOMPARE(help.action, Action::Help);
        // The last two words are the exit codes for SIGINT and SIGTERM, so the help has to explain
        // those as well as the commands and options.
        for (const char* word : {"list", "program", "verify", "read", "erase", "--serial",
                                 "--port", "--all", "--count", "--wait", "--json", "--quiet",
                                 "--force", "report", "--local-time", "--auto",
                                 "--include-present", "--units", "--for", "130", "143"})
            QVERIFY2(help.text.contains(QLatin1String(word)), word);
        // Help wins over whatever else is wrong on the line.
        QCOMPARE(parse(QStringLiteral("bogus --help")).action, Action::Help);
        const ParsedCommandLine version = parse(QStringLiteral("--version"));
        QCOMPARE(version.action, Action::Version);
        // The space at the end of the prefix is part of the check: the name must be followed by
        // something more.
        QVERIFY(version.text.startsWith(QStringLiteral("zelmora-flash ")));
    }
};

QTEST_GUILESS_MAIN(CommandLineTest)
#include "test_command_line.moc"
