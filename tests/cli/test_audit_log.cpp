// SPDX-FileCopyrightText: 2026 ZELMORA BootLoader developers
// SPDX-License-Identifier: Apache-2.0

// The audit log's writer: its two records, a torn end stepped over, every way it fails (and
// then stays failed), records from many threads, a writer killed with SIGKILL again and
// again, and two processes appending to one file.

#include "AuditLog.h"
#include "AuditRecord.h"
#include "AuditReport.h"
#include "JsonOutput.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QProcess>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>

#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <csignal>
#include <mutex>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace {

// Wraps the log's sync: passes through, fails with an errno, or stalls until released.
struct SyncControl
{
    // Guards stall and error. The counter is atomic instead, so it can be read and raised without
    // the lock.
    std::mutex mutex;
    std::condition_variable changed;
    bool stall = false;
    int error = 0;
    // Counts entries into the hook, so a sync that stalls or fails is counted as well as one that
    // succeeds.
    std::atomic<int> calls{0};

    // Replaces both settings at once. Leaving out err clears an earlier error, so set(true) means
    // stall only. The notify wakes a sync that is waiting, and that sync then sees the error set
    // here, not the one in force when it began to wait.
    void set(bool stalled, int err = 0)
    {
        std::lock_guard lock(mutex);
        stall = stalled;
        error = err;
        changed.notify_all();
    }
};

// Builds options whose sync hook asks the control first and reaches the real sync only if the
// control neither stalls nor fails it. The same control can serve several logs, as when a test
// opens a second file with it.
AuditLog::Options through(const std::shared_ptr<SyncControl>& control,
                          std::chrono::milliseconds limit = AuditLog::kDurableLimit)
{
    AuditLog::Options options;
    options.durableLimit = limit;
    // The control is shared: a flush left stuck past the log's end still finds it.
    options.sync = [control](const std::function<int()>& makeDurable) {
        ++control->calls;
        std::unique_lock lock(control->mutex);
        // The predicate lets the call straight through when nothing is stalled and sends it back
        // to waiting after a spurious wake-up.
        control->changed.wait(lock, [&] { return !control->stall; });
        if (control->error)
            return control->error;
        // Runs with the mutex still held, so syncs that share a control go one at a time and set()
        // waits until the one under way has returned.
        return makeDurable();
    };
    return options;
}

// The smallest started record these tests need. Only the id varies, and as no finished record
// follows, the reader counts each of them as an interrupted attempt.
QJsonObject record(int n)
{
    return {{QStringLiteral("schema"), 1},
            {QStringLiteral("event"), QStringLiteral("started")},
            {QStringLiteral("id"), QStringLiteral("id-%1").arg(n)}};
}

// A file that cannot be opened gives the same empty array as an empty file.
QByteArray contents(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// Truncates whatever was there. QVERIFY returns from this helper only: a failure is recorded, but
// the calling test carries on. The bytes reach the file at the latest when f is destroyed.
void writeFile(const QString& path, const QByteArray& bytes)
{
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write(bytes);
}

// Uses a fresh reader each time, so the tallies cover this one file and nothing read earlier.
AuditSummary summaryOf(const QString& path)
{
    AuditReader reader;
    reader.readFile(path);
    return reader.summary();
}

// Names every skipped line, for the failure message.
QByteArray skippedText(const AuditSummary& s)
{
    QStringList lines;
    for (const AuditSkippedLine& line : s.skipped)
        lines << QStringLiteral("%1:%2").arg(line.place.file).arg(line.place.line);
    return lines.join(u' ').toUtf8();
}

// Anchored at both ends and strict about three digits of milliseconds and a final Z:
// 2026-03-01T10:00:00.750Z matches, while a time with an offset or without milliseconds does not.
const QRegularExpression
    kUtcMillis(QStringLiteral("^\\d{4}-\\d\\d-\\d\\dT\\d\\d:\\d\\d:\\d\\d\\.\\d{3}Z$"));

} // namespace

class AuditLogTest : public QObject
{
    Q_OBJECT
private slots:
    // Builds the started record while no operator is set, then sets one and builds the finished
    // record from the same attempt, so the two can be compared for what must stay equal and what
    // may change.
    void recordsCarryTheAttemptAndTheResult()
    {
        AuditAttempt a;
        a.id = newAttemptId();
        a.station = QStringLiteral("bench-3");
        a.command = Command::Program;
        a.device = {QStringLiteral("KX312"), QStringLiteral("1-1.2"),
                    QStringLiteral("/dev/hidraw3")};
        a.bootloader = QStringLiteral("1.2");
        a.model = QStringLiteral("Vornex 300");
        a.image = ImageInfo{QStringLiteral("fw.upg"), 8048, QString(64, u'c')};
        a.attempt = 2;
        // Chosen so that adding 2500 ms carries through the second, the minute and the hour:
        // 09:59:58.250 becomes 10:00:00.750.
        a.started = QDateTime(QDate(2026, 3, 1), QTime(9, 59, 58, 250), Qt::UTC);

        const QJsonObject started = startedRecord(a);
        QCOMPARE(started.value("schema").toInt(), AuditLog::kSchema);
        QCOMPARE(started.value("event").toString(), QStringLiteral("started"));
        QCOMPARE(started.value("id").toString(), a.id);
        QCOMPARE(started.value("start_time").toString(),
                 QStringLiteral("2026-03-01T09:59:58.250Z"));
        QCOMPARE(started.value("station").toString(), QStringLiteral("bench-3"));
        // A missing key would read as undefined, for which isNull() is false. The key therefore
        // has to be present with the value null, and the same goes for the unit below.
        QVERIFY(started.value("operator").isNull());
        QCOMPARE(started.value("version").toString(), QStringLiteral(ZELMORA_FLASH_VERSION));
        QCOMPARE(started.value("command").toString(), QStringLiteral("program"));
        QCOMPARE(started.value("port").toString(), QStringLiteral("1-1.2"));
        QCOMPARE(started.value("node").toString(), QStringLiteral("/dev/hidraw3"));
        QCOMPARE(started.value("serial").toString(), QStringLiteral("KX312"));
        QCOMPARE(started.value("bootloader").toString(), QStringLiteral("1.2"));
        QCOMPARE(started.value("model").toString(), QStringLiteral("Vornex 300"));
        QCOMPARE(started.value("attempt").toInt(), 2);
        QCOMPARE(started.value("image").toObject().value("sha256").toString(), QString(64, u'c'));
        QCOMPARE(started.value("image").toObject().value("size").toInteger(), 8048);
        QVERIFY(started.value("unit").isNull());
        // Unique ids, UUIDs without braces.
        QVERIFY(newAttemptId() != newAttemptId());
        // 32 hex digits and 4 hyphens make 36; braces would make it 38.
        QCOMPARE(a.id.size(), 36);

        // The result exactly as the JSON output makes it.
        StationOptions options;
        options.command = Command::Program;
        JsonOutput json(options);
        json.imageLoaded(*a.image);
        DeviceOutcome outcome;
        outcome.device = a.device;
        outcome.code = ExitCode::Mismatch;
        outcome.state = DeviceState::WrittenWithErrors;
        OperationResult op;
        op.outcome = Outcome::Mismatch;
        op.stage = Stage::Verify;
        op.bytesWritten = 6000;
        op.bytesRead = 6000;
        op.bytesCompared = 6000;
        op.differingBytes = 3;
        op.firstDifference = 0x900;
        outcome.run.operation = op;
        const QJsonObject result = json.resultObject(outcome);
        // Set only now, after the started record was built, so the finished record must take the
        // name from the attempt as it stands at the end.
        a.operatorName = QStringLiteral("Ewa");
        const QDateTime ended = a.started.addMSecs(2500);
        const QJsonObject finished = finishedRecord(a, result, ended);

        // Every member of the result must reappear with an equal value. The finished record may
        // add keys of its own but must not change or drop one; the failure message names the key.
        for (auto it = result.begin(); it != result.end(); ++it)
            QVERIFY2(finished.value(it.key()) == it.value(), qPrintable(it.key()));
        QCOMPARE(finished.value("event").toString(), QStringLiteral("finished"));
        QCOMPARE(finished.value("schema").toInt(), AuditLog::kSchema);
        QCOMPARE(finished.value("id").toString(), a.id);
        QCOMPARE(finished.value("exit_code").toInt(), 1);
        QCOMPARE(finished.value("first_difference").toInteger(), 0x900);
        QCOMPARE(finished.value("start_time").toString(), started.value("start_time").toString());
        QCOMPARE(finished.value("end_time").toString(), QStringLiteral("2026-03-01T10:00:00.750Z"));
        QVERIFY(kUtcMillis.match(finished.value("end_time").toString()).hasMatch());
        // In seconds, with the fraction kept: 2500 ms gives 2.5.
        QCOMPARE(finished.value("duration").toDouble(), 2.5);
        QCOMPARE(finished.value("attempt").toInt(), 2);
        QCOMPARE(finished.value("operator").toString(), QStringLiteral("Ewa"));
    }

    // Qt Test runs the test once per row. The kept column holds the bytes that must stand in front
    // of the first new record.
    void aTornEndIsSteppedOver_data()
    {
        QTest::addColumn<bool>("exists");
        QTest::addColumn<QByteArray>("before");
        QTest::addColumn<QByteArray>("kept");
        QTest::addColumn<int>("tornLines");
        const QByteArray whole = "{\"schema\":1,\"event\":\"started\",\"id\":\"a\"}\n";
        const QByteArray cut = "{\"schema\":1,\"eve";
        // The length is given explicitly because a NUL would end an ordinary string literal.
        const QByteArray nuls(37, '\0');
        QTest::newRow("new file") << false << QByteArray() << QByteArray() << 0;
        QTest::newRow("empty file") << true << QByteArray() << QByteArray() << 0;
        QTest::newRow("clean end") << true << whole << whole << 0;
        // The torn bytes stay where they are and only a newline is added. That makes them a line
        // of their own, so the next record starts on a fresh line instead of being glued to the
        // fragment.
        QTest::newRow("no newline at the end") << true << whole + cut << whole + cut + '\n' << 1;
        QTest::newRow("NULs after a power cut") << true << whole + nuls << whole + nuls + '\n' << 1;
    }
    // Opens the prepared file, appends a record, closes it and compares the whole file byte for
    // byte. A second open and append then shows that a newline is added only where the end is
    // torn.
    void aTornEndIsSteppedOver()
    {
        QFETCH(bool, exists);
        QFETCH(QByteArray, before);
        QFETCH(QByteArray, kept);
        QFETCH(int, tornLines);
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("audit.jsonl"));
        if (exists)
            writeFile(path, before);
        QString error;
        {
            const auto log = AuditLog::open(path, &error);
            QVERIFY2(log, qPrintable(error));
            QCOMPARE(log->path(), path);
            QVERIFY(log->appendDurably(record(1)));
            QVERIFY(!log->failed());
        }
        // Compact JSON has no line breaks, and those inside strings are escaped, so one record is
        // exactly one line.
        const QByteArray line = QJsonDocument(record(1)).toJson(QJsonDocument::Compact) + '\n';
        QCOMPARE(contents(path), kept + line);
        // Opened again at a clean end: nothing is added before the next record.
        {
            const auto log = AuditLog::open(path, &error);
            QVERIFY(log->appendDurably(record(2)));
        }
        QVERIFY(contents(path).endsWith(
            line + QJsonDocument(record(2)).toJson(QJsonDocument::Compact) + '\n'));
        const AuditSummary s = summaryOf(path);
        // The run of NULs must count as torn like the cut record, not as foreign.
        QCOMPARE(s.tornLines(), tornLines);
        QCOMPARE(s.foreignLines(), 0);
        // No attempt here ever finishes. id-1 and id-2 make two, and the rows that begin with a
        // whole record add its id "a" as a third.
        QCOMPARE(s.total.interrupted, exists && !before.isEmpty() ? 3 : 2);
    }

    // The first column is a path below the test's temporary folder. The second is a regular
    // expression, so one row can accept either of two system messages.
    void refusedAtOpen_data()
    {
        QTest::addColumn<QString>("where");
        QTest::addColumn<QString>("says");
        QTest::newRow("a folder") << "folder" << "Is a directory";
        QTest::newRow("a missing folder") << "missing/audit.jsonl" << "No such file";
        QTest::newRow("under a file") << "file/audit.jsonl" << "Not a directory";
        // Opening a FIFO for writing normally blocks until a reader appears, so this row also
        // needs the open to come back without one.
        QTest::newRow("a FIFO") << "fifo" << "not a regular file";
        // EROFS where sysfs is mounted read-only.
        QTest::newRow("a read-only place") << "read-only/audit.jsonl" << "denied|Read-only";
        QTest::newRow("no name") << "" << "empty";
    }
    void refusedAtOpen()
    {
        QFETCH(QString, where);
        QFETCH(QString, says);
        QTemporaryDir dir;
        QVERIFY(QDir(dir.path()).mkdir(QStringLiteral("folder")));
        // A regular file used as a folder in the path makes the system answer "Not a directory".
        writeFile(dir.filePath(QStringLiteral("file")), "x");
        QCOMPARE(
            ::mkfifo(QFile::encodeName(dir.filePath(QStringLiteral("fifo"))).constData(), 0600), 0);
        // An empty name has to stay empty here, since filePath would turn it into the temporary
        // folder's own path and test a different refusal.
        QString path = where.isEmpty() ? QString() : dir.filePath(where);
        if (where.startsWith(QStringLiteral("read-only"))) {
            // Root writes through any mode bits; sysfs refuses new files even to root.
            if (::geteuid() == 0)
                path = QStringLiteral("/sys/zelmora-audit.jsonl");
            else {
                // Read and search permission without write lets the path be resolved but no file
                // be created in it. As the folder stays empty, it can still be removed through its
                // parent.
                QVERIFY(QDir(dir.path()).mkdir(QStringLiteral("read-only")));
                QFile::setPermissions(dir.filePath(QStringLiteral("read-only")),
                                      QFile::ReadOwner | QFile::ExeOwner);
            }
        }
        QString error;
        QVERIFY(!AuditLog::open(path, &error));
        QVERIFY2(error.contains(QRegularExpression(says)), qPrintable(error));
        QVERIFY2(error.contains(path), qPrintable(error));
    }

    // One record goes through, then the sync stalls. A waiting call and a callback must both be
    // answered with failure, and the log must stay failed after the stall is lifted.
    void aStalledFlushFailsAtTheLimitAndForGood()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("audit.jsonl"));
        auto control = std::make_shared<SyncControl>();
        QString error;
        // A short limit keeps the test quick, and it is the value the failure text must show: 200
        // ms reads as 0.2 s.
        auto log = AuditLog::open(path, &error, through(control, std::chrono::milliseconds(200)));
        QVERIFY2(log, qPrintable(error));
        QVERIFY(log->appendDurably(record(1)));

        control->set(true); // the medium stops answering
        std::atomic<int> asyncAnswers{0};
        // Starts as true, so the check below passes only if the callback really delivered false.
        std::atomic<bool> asyncDurable{true};
        log->append(record(2), [&](bool durable) {
            asyncDurable = durable;
            ++asyncAnswers;
        });
        // Blocks until the limit has run out, then returns false although the sync itself has not
        // come back.
        QVERIFY(!log->appendDurably(record(3)));
        QVERIFY(log->failed());
        QVERIFY2(log->failure().contains(path), qPrintable(log->failure()));
        QVERIFY2(log->failure().contains(QStringLiteral("0.2 s")), qPrintable(log->failure()));
        // Polled, because the callback's answer may arrive a little after the waiting call has
        // returned. Comparing with 1 shows it was answered once, not twice.
        QTRY_COMPARE(asyncAnswers.load(), 1);
        QVERIFY(!asyncDurable);

        // Failed for good: later records fail at once, even with the medium back.
        control->set(false);
        QVERIFY(!log->appendDurably(record(4)));
        control->set(true);
        log.reset(); // returns although a flush is still stuck in the "kernel"
        // Wakes a flush still waiting in the hook. The hook holds its own share of the control, so
        // the mutex and condition outlive this function if the flush does.
        control->set(false);
    }

    // Injects an error into one sync, takes it away again and checks that later records are still
    // refused. It ends with an open whose own sync fails.
    void aFailedSyncFailsEveryLaterRecord()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("audit.jsonl"));
        auto control = std::make_shared<SyncControl>();
        QString error;
        auto log = AuditLog::open(path, &error, through(control));
        QVERIFY2(log, qPrintable(error));
        QVERIFY(log->appendDurably(record(1)));
        // The hook returns this code instead of calling the real sync, so no disk has to be full.
        control->set(false, ENOSPC);
        QVERIFY(!log->appendDurably(record(2)));
        QVERIFY(log->failed());
        QVERIFY2(log->failure().contains(QStringLiteral("No space left on device")),
                 qPrintable(log->failure()));
        // Syncs would work again from here, so the refusals that follow can come only from the
        // failure the log remembers.
        control->set(false, 0);
        std::atomic<int> answers{0};
        // The weights tell the outcomes apart: a single refusal gives 1, two give 2, and a false
        // success gives 100 or more.
        log->append(record(3), [&](bool durable) { answers += durable ? 100 : 1; });
        QVERIFY(!log->appendDurably(record(4)));
        // Destroying the log comes before the count is read, since by then every callback must
        // have been answered.
        log.reset();
        QCOMPARE(answers.load(), 1);
        // Nothing was written once the log had failed.
        QVERIFY(!contents(path).contains("id-3"));
        // Record 2 is not looked for: its failure was injected at the sync, so its bytes may
        // already have reached the file.
        QVERIFY(!contents(path).contains("id-4"));

        // A sync that fails while a new file's name is made durable: refused at the open.
        control->set(false, EIO);
        QVERIFY(
            !AuditLog::open(dir.filePath(QStringLiteral("new.jsonl")), &error, through(control)));
        QVERIFY2(error.contains(QStringLiteral("Input/output error")), qPrintable(error));
    }

    void recordsFromManyThreadsAreWholeAndShareFlushes()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("audit.jsonl"));
        auto control = std::make_shared<SyncControl>();
        QString error;
        auto log = AuditLog::open(path, &error, through(control));
        QVERIFY2(log, qPrintable(error));
        // Opening a new file syncs too, so those calls are taken off before syncs are compared
        // with records.
        const int syncsAtOpen = control->calls;
        constexpr int kThreads = 8;
        constexpr int kEach = 25;
        std::atomic<int> durable{0};
        std::vector<std::thread> threads;
        for (int t = 0; t < kThreads; ++t) {
            // The thread number is copied because the loop variable changes while threads run. The
            // rest is captured by reference, which holds because all threads are joined before any
            // of it goes away. Ids cannot clash: thread 3 writes 3000 to 3024, and the later batch
            // starts at 9000.
            threads.emplace_back([&, t] {
                for (int i = 0; i < kEach; ++i)
                    durable += log->appendDurably(record(t * 1000 + i)) ? 1 : 0;
            });
        }
        for (std::thread& t : threads)
            t.join();
        QCOMPARE(durable.load(), kThreads * kEach);
        // One sync per record would be 200, the most allowed. Records that share a flush bring the
        // number below that.
        QVERIFY(control->calls - syncsAtOpen <= kThreads * kEach);

        // Answers for records still in flight arrive before the log is gone.
        std::atomic<int> answered{0};
        // A success adds 1 and a failure 1000, so a total of 50 means that all fifty were answered
        // once and as durable.
        for (int i = 0; i < 50; ++i)
            log->append(record(9000 + i), [&](bool ok) { answered += ok ? 1 : 1000; });
        log.reset();
        QCOMPARE(answered.load(), 50);

        const QList<QByteArray> lines = contents(path).split('\n');
        // 200 records from the threads and 50 from the batch, plus the empty piece that split
        // leaves after the last newline: 251.
        QCOMPARE(lines.size(), kThreads * kEach + 50 + 1);
        QVERIFY(lines.last().isEmpty());
        QSet<QString> ids;
        for (qsizetype i = 0; i + 1 < lines.size(); ++i)
            ids.insert(QJsonDocument::fromJson(lines[i]).object().value("id").toString());
        // A set drops duplicates, so the full 250 means that no id was written twice.
        QCOMPARE(ids.size(), kThreads * kEach + 50);
    }

    // Kills one writer after another on the same file, so each new one starts from whatever end
    // the last kill left. The counts afterwards are limits, not exact numbers, as the moment of
    // each kill varies.
    void aWriterKilledAgainAndAgainLeavesWholeLines()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("audit.jsonl"));
        constexpr int kKills = 30;
        constexpr int kThreads = 2;
        // The fixed seed repeats the same series of pauses on every run; only the scheduling
        // differs.
        QRandomGenerator random(0x5eed);
        // The counter hides the system call of the same name inside the loop, hence the :: in
        // front of that call.
        for (int kill = 0; kill < kKills; ++kill) {
            QProcess writer;
            writer.start(
                QStringLiteral(AUDIT_LOG_WRITER),
                {path, QStringLiteral("0"), QString::number(kThreads), QStringLiteral("300")});
            // Waits for the writer's first output, so that the signal hits a process that is up
            // and running rather than one still starting.
            QVERIFY(writer.waitForReadyRead(30000));
            QThread::msleep(random.bounded(0, 80));
            ::kill(pid_t(writer.processId()), SIGKILL);
            // The next writer starts only once this one is gone, so here the file never has two
            // writers at a time.
            QVERIFY(writer.waitForFinished());
            // A writer that ended by itself before the signal would report a normal exit and fail
            // here.
            QCOMPARE(writer.exitStatus(), QProcess::CrashExit);
        }
        // Still a log a writer can carry on.
        QProcess last;
        last.start(QStringLiteral(AUDIT_LOG_WRITER),
                   {path, QStringLiteral("3"), QStringLiteral("1"), QStringLiteral("0")});
        QVERIFY(last.waitForFinished());
        QCOMPARE(last.exitCode(), 0);

        const AuditSummary s = summaryOf(path);
        // A kill can cut a write short where a line crosses a page (the kernel stops copying
        // at a page when a fatal signal is pending): that line is torn, never durable, and read
        // back as torn. At most one per kill, since one thread does all the writing.
        QCOMPARE(s.foreignLines(), 0);
        QVERIFY2(s.tornLines() <= kKills, skippedText(s));
        QCOMPARE(s.total.failed, 0);
        // The last writer was asked for 3 attempts on one thread and was not killed, so at least
        // those must have passed.
        QVERIFY(s.total.passed >= 3);
        QCOMPARE(s.total.attempts, s.total.passed + s.total.interrupted);
        QCOMPARE(int(s.unfinished.size()), s.total.interrupted);
        // A kill cuts short at most the attempt under way on each thread.
        QVERIFY(s.total.interrupted <= kKills * kThreads);
        // More attempts than kills means that writers got through real work between the kills.
        QVERIFY(s.total.attempts > kKills);
        qInfo("%d attempts: %d finished, %d interrupted by %d kills", s.total.attempts,
              s.total.passed, s.total.interrupted, kKills);
    }

    // Both processes are started before either is waited for, so their appends can overlap. Unlike
    // the kill test, nothing is interrupted, so the totals must be exact.
    void twoProcessesNeverMixTheirLines()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("audit.jsonl"));
        constexpr int kAttempts = 100;
        // Lines longer than a page, so that each crosses the file's pages.
        const QStringList arguments{path, QString::number(kAttempts), QStringLiteral("2"),
                                    QStringLiteral("6000")};
        QProcess first;
        QProcess second;
        first.start(QStringLiteral(AUDIT_LOG_WRITER), arguments);
        second.start(QStringLiteral(AUDIT_LOG_WRITER), arguments);
        QVERIFY(first.waitForFinished(120000));
        QVERIFY(second.waitForFinished(120000));
        QCOMPARE(first.exitCode(), 0);
        QCOMPARE(second.exitCode(), 0);

        const AuditSummary s = summaryOf(path);
        QVERIFY2(s.skipped.empty(), skippedText(s));
        // Two processes with two threads each and 100 attempts per thread: 400.
        QCOMPARE(s.total.attempts, 2 * 2 * kAttempts);
        QCOMPARE(s.total.passed, 2 * 2 * kAttempts);
        // Four ports with 100 passes each show that no thread's records were lost or counted under
        // another's port.
        QCOMPARE(int(s.byPort.size()), 4);
        for (const auto& [port, tally] : s.byPort)
            QCOMPARE(tally.passed, kAttempts);
    }
};

QTEST_GUILESS_MAIN(AuditLogTest)
#include "test_audit_log.moc"
