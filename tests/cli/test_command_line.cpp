// The command line: each command with its file, the device choice options, and every way a
// command line can be refused (exit code 2 before anything is looked at).

#include "CommandLine.h"

#include <QTest>

namespace {

using Action = ParsedCommandLine::Action;

ParsedCommandLine parse(const QString& line)
{
    QStringList arguments{QStringLiteral("zelmora-flash")};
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
        QTest::addColumn<int>("command");
        QTest::addColumn<QString>("file");
        QTest::newRow("list") << "list" << int(Command::List) << "";
        QTest::newRow("program") << "program image.upg" << int(Command::Program) << "image.upg";
        QTest::newRow("verify") << "verify image.upg" << int(Command::Verify) << "image.upg";
        QTest::newRow("read") << "read backup.bin" << int(Command::Read) << "backup.bin";
        QTest::newRow("erase") << "erase" << int(Command::Erase) << "";
        QTest::newRow("options before the command")
            << "--json -q program a.upg" << int(Command::Program) << "a.upg";
        QTest::newRow("a file name after --")
            << "program -- -odd.upg" << int(Command::Program) << "-odd.upg";
        QTest::newRow("several with a placeholder")
            << "--all read out-{port}.bin" << int(Command::Read) << "out-{port}.bin";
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
        const QStringList emptyLog{QStringLiteral("zelmora-flash"), QStringLiteral("report"),
                                   QStringLiteral("a.jsonl"), QString()};
        QCOMPARE(CommandLine::parse(emptyLog).action, Action::UsageError);
    }

    void refused_data()
    {
        QTest::addColumn<QString>("line");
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
        QTest::newRow("negative wait") << "erase --wait -1" << "--wait";
        QTest::newRow("wait not a number") << "erase --wait soon" << "--wait";
        QTest::newRow("wait nan") << "erase --wait nan" << "--wait";
        QTest::newRow("wait too long") << "erase --wait 1e12" << "--wait";
        QTest::newRow("force outside read") << "program --force a.upg" << "--force";
        QTest::newRow("read of all without placeholder")
            << "read --all backup.bin" << "{port} or {serial}";
        QTest::newRow("read of two serials without placeholder")
            << "read -s A -s B backup.bin" << "{port} or {serial}";
        QTest::newRow("read of a serial and a port without placeholder")
            << "read -s A -p 1-1 backup.bin" << "{port} or {serial}";
        QTest::newRow("report without a log") << "report" << "needs a FILE";
        QTest::newRow("local time outside report") << "list --local-time" << "--local-time";
    }
    void refused()
    {
        QFETCH(QString, line);
        QFETCH(QString, says);
        const ParsedCommandLine p = parse(line);
        QCOMPARE(p.action, Action::UsageError);
        QVERIFY2(p.text.contains(says), qPrintable(p.text));
        QVERIFY(p.text.contains(QStringLiteral("--help")));
    }

    void emptyValuesAreRefused()
    {
        const QStringList base{QStringLiteral("zelmora-flash"), QStringLiteral("erase")};
        QCOMPARE(CommandLine::parse(base + QStringList{"--serial", ""}).action, Action::UsageError);
        QCOMPARE(CommandLine::parse(base + QStringList{"--port", ""}).action, Action::UsageError);
        const QStringList read{QStringLiteral("zelmora-flash"), QStringLiteral("read"), QString()};
        QCOMPARE(CommandLine::parse(read).action, Action::UsageError);
    }

    void helpAndVersion()
    {
        const ParsedCommandLine help = parse(QStringLiteral("--help"));
        QCOMPARE(help.action, Action::Help);
        for (const char* word : {"list", "program", "verify", "read", "erase", "--serial",
                                 "--port", "--all", "--count", "--wait", "--json", "--quiet",
                                 "--force", "report", "--local-time", "130", "143"})
            QVERIFY2(help.text.contains(QLatin1String(word)), word);
        // Help wins over whatever else is wrong on the line.
        QCOMPARE(parse(QStringLiteral("bogus --help")).action, Action::Help);
        const ParsedCommandLine version = parse(QStringLiteral("--version"));
        QCOMPARE(version.action, Action::Version);
        QVERIFY(version.text.startsWith(QStringLiteral("zelmora-flash ")));
    }
};

QTEST_GUILESS_MAIN(CommandLineTest)
#include "test_command_line.moc"
