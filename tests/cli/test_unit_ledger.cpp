// SPDX-FileCopyrightText: 2026 ZELMORA BootLoader developers
// SPDX-License-Identifier: Apache-2.0

// Automatic mode's per-port bookkeeping: which plugs are new units and which are not, as a
// table of what the station sees, step by step, and what the ledger answers.

#include "UnitLedger.h"

#include <QTest>

namespace {

// One step: "<op> <port> [<node>] [=<answer>]". Ops: start (present at the start), seen,
// gone (nothing on the port now), end (the run finished), later (not started yet).
// "=1" / "=0": what seen() or gone answers.
using Steps = QStringList;

// Replays short scripts of port events against a UnitLedger and checks its answers and the state
// port 1-1 ends in. Each data row starts with a fresh ledger; a step is split into words, turned
// into one ledger call, and its answer compared where the script gives one. States are compared as
// text, so a failure shows a word and not a number. Being told of an unplug during a run, and the
// list of ports, are checked in a test of their own.
QString stateName(UnitLedger::State s)
{
    switch (s) {
    case UnitLedger::State::Empty:
        return QStringLiteral("empty");
    case UnitLedger::State::LeftAlone:
        return QStringLiteral("left-alone");
    case UnitLedger::State::Running:
        return QStringLiteral("running");
    case UnitLedger::State::Done:
        return QStringLiteral("done");
    }
    // Reached only by a value outside the enumerators. The switch has no default, so a compiler
    // can warn when a new state is not handled.
    return {};
}

} // namespace

class UnitLedgerTest : public QObject
{
    Q_OBJECT
private slots:
    void steps_data()
    {
        QTest::addColumn<Steps>("steps");
        QTest::addColumn<QString>("finalState"); // of port 1-1
        QTest::newRow("plugged later is run once")
            << Steps{"seen 1-1 a =1", "seen 1-1 a =0", "end 1-1", "seen 1-1 a =0"} << "done";
        QTest::newRow("present at the start is left alone")
            << Steps{"start 1-1 a", "seen 1-1 a =0", "seen 1-1 a =0"} << "left-alone";
        QTest::newRow("present at the start, replugged, is run")
            << Steps{"start 1-1 a", "gone 1-1 =0", "seen 1-1 b =1"} << "running";
        // A changed node is enough to tell a replug, since a quick one can fall between two looks.
        QTest::newRow("a new node without an empty look between is a replug")
            << Steps{"start 1-1 a", "seen 1-1 b =1", "end 1-1", "seen 1-1 b =0"} << "done";
        QTest::newRow("stays plugged after its run: never run again")
            << Steps{"seen 1-1 a =1", "end 1-1", "seen 1-1 a =0", "seen 1-1 a =0"} << "done";
        QTest::newRow("replugged after its run: a new unit")
            << Steps{"seen 1-1 a =1", "end 1-1", "gone 1-1 =0", "seen 1-1 b =1"} << "running";
        // Only the first "gone" answers 1: the loss of a running unit is told once, and the next
        // look at the empty port is no news.
        QTest::newRow("unplugged mid-run, back after the run ended")
            << Steps{"seen 1-1 a =1", "gone 1-1 =1", "gone 1-1 =0", "end 1-1", "seen 1-1 b =1"}
            << "running";
        // While the run of a goes on, b is refused, but that must not mark b as known: the same
        // node is accepted once the run has ended.
        QTest::newRow("unplugged mid-run, back before the run ended: taken after it")
            << Steps{"seen 1-1 a =1", "gone 1-1 =1", "seen 1-1 b =0", "end 1-1", "seen 1-1 b =1"}
            << "running";
        QTest::newRow("replaced mid-run without an empty look")
            << Steps{"seen 1-1 a =1", "seen 1-1 b =0", "end 1-1", "seen 1-1 b =1"} << "running";
        // The end of a run leaves "done" only if the unit is still there; here the port is empty.
        QTest::newRow("unplugged mid-run and not back")
            << Steps{"seen 1-1 a =1", "gone 1-1 =1", "end 1-1"} << "empty";
        // "later" takes back the claim made by seen(), so the same node is offered again.
        QTest::newRow("not started yet (no access): tried again at the next look")
            << Steps{"seen 1-1 a =1", "later 1-1", "seen 1-1 a =1"} << "running";
        QTest::newRow("ports are independent")
            << Steps{"seen 1-1 a =1", "start 1-2 b", "seen 1-2 b =0", "gone 1-2 =0",
                     "seen 1-2 c =1", "end 1-2", "seen 1-1 a =0"}
            << "running";
        QTest::newRow("an empty port that stays empty")
            << Steps{"gone 1-1 =0", "end 1-1", "later 1-1"} << "empty";
    }
    void steps()
    {
        QFETCH(Steps, steps);
        QFETCH(QString, finalState);
        UnitLedger ledger;
        for (const QString& step : steps) {
            const QStringList w = step.split(u' ');
            // "seen 1-1 a =1" gives node "a" and answer "1"; in "gone 1-1 =0" the third word
            // starts with "=", so the node stays empty.
            const QString op = w[0];
            const QString port = w[1];
            const QString answer = w.back().startsWith(u'=') ? w.back().mid(1) : QString();
            const QString node = w.size() > 2 && !w[2].startsWith(u'=') ? w[2] : QString();
            // Stays false for the operations that return nothing; their steps carry no "=" answer,
            // so it is not compared.
            bool said = false;
            if (op == "start")
                ledger.presentAtStart(port, node);
            else if (op == "seen")
                said = ledger.seen(port, node);
            else if (op == "gone")
                said = ledger.vanished(port);
            else if (op == "end")
                ledger.finished(port);
            else if (op == "later")
                ledger.notStarted(port);
            else
                QFAIL(qPrintable(step));
            if (!answer.isEmpty())
                QVERIFY2(said == (answer == "1"), qPrintable(step));
        }
        QCOMPARE(stateName(ledger.state(QStringLiteral("1-1"))), finalState);
    }

    void unpluggedMidRunIsTold()
    {
        UnitLedger ledger;
        // A run must be under way first; vanishing from the port is what makes unplugged() true.
        QVERIFY(ledger.seen(QStringLiteral("1-1"), QStringLiteral("a")));
        QVERIFY(!ledger.unplugged(QStringLiteral("1-1")));
        QVERIFY(ledger.vanished(QStringLiteral("1-1")));
        QVERIFY(ledger.unplugged(QStringLiteral("1-1")));
        // The port stays listed although its unit is gone, until finished() closes the run.
        QCOMPARE(ledger.ports(), std::vector<QString>{QStringLiteral("1-1")});
        ledger.finished(QStringLiteral("1-1"));
        QVERIFY(ledger.ports().empty());
    }
};

QTEST_GUILESS_MAIN(UnitLedgerTest)
#include "test_unit_ledger.moc"
