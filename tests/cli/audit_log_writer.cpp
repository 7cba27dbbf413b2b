// SPDX-FileCopyrightText: 2026 ZELMORA BootLoader developers
// SPDX-License-Identifier: Apache-2.0

// audit_log_writer: appends attempts to an audit log the way the station does, for the tests
// that kill it (crash safety) or run two of it at once (appends that never mix).
//
//   audit_log_writer LOG ATTEMPTS THREADS PAD
//
// Each of THREADS threads writes ATTEMPTS attempts (0: until killed): a `started` record,
// then its `finished`, each durable before the next. PAD adds that many bytes to every record,
// so that lines cross the file's pages. Port "P<pid>-<thread>" tells the writers apart.
// Prints "open" once the log is open. Exit status: 0 done, 1 the log could not be opened, 2 a
// record was not made durable.

#include "AuditLog.h"
#include "AuditRecord.h"

#include <QCoreApplication>

#include <atomic>
#include <cstdio>
#include <thread>
#include <vector>

int main(int argc, char** argv)
{
    QCoreApplication application(argc, argv);
    const QStringList args = QCoreApplication::arguments();
    if (args.size() != 5) {
        std::fprintf(stderr, "usage: audit_log_writer LOG ATTEMPTS THREADS PAD\n");
        return 2;
    }
    const int attempts = args[2].toInt();
    const int threads = args[3].toInt();
    const QString pad(args[4].toInt(), u'x');
    QString error;
    const std::unique_ptr<AuditLog> log = AuditLog::open(args[1], &error);
    if (!log) {
        std::fprintf(stderr, "%s\n", qPrintable(error));
        return 1;
    }
    // The log is open: a test that kills the writer waits for this, so that its kills land
    // among the records rather than in the program's start.
    std::fputs("open\n", stdout);
    std::fflush(stdout);
    std::atomic<bool> failed{false};
    std::vector<std::thread> workers;
    for (int t = 0; t < threads; ++t) {
        workers.emplace_back([&, t] {
            for (int i = 0; (attempts == 0 || i < attempts) && !failed; ++i) {
                AuditAttempt a;
                a.id = newAttemptId();
                a.station = QStringLiteral("writer");
                a.command = Command::Program;
                a.device.port = QStringLiteral("P%1-%2").arg(QCoreApplication::applicationPid()).arg(t);
                a.device.serial = QStringLiteral("KX312");
                a.image = ImageInfo{QStringLiteral("fw.upg"), 8048, QString(64, u'a')};
                a.started = QDateTime::currentDateTimeUtc();
                QJsonObject started = startedRecord(a);
                started.insert(QStringLiteral("pad"), pad);
                if (!log->appendDurably(started)) {
                    failed = true;
                    break;
                }
                const QJsonObject result{{QStringLiteral("exit_code"), 0},
                                         {QStringLiteral("status"), QStringLiteral("ok")},
                                         {QStringLiteral("outcome"), QStringLiteral("verified")},
                                         {QStringLiteral("pad"), pad}};
                if (!log->appendDurably(finishedRecord(a, result, QDateTime::currentDateTimeUtc())))
                    failed = true;
            }
        });
    }
    for (std::thread& worker : workers)
        worker.join();
    if (failed)
        std::fprintf(stderr, "%s\n", qPrintable(log->failure()));
    return failed ? 2 : 0;
}
