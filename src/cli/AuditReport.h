// SPDX-FileCopyrightText: 2026 ZELMORA BootLoader developers
// SPDX-License-Identifier: Apache-2.0

#pragma once
// Reads audit logs back (zelmora-flash report): pairs each attempt's `started` with its
// `finished` by id, and counts passed, failed and interrupted attempts per image, per port and
// per hour. A torn or foreign line is counted and named, never fatal. Prints nothing.

#include <QByteArray>
#include <QDateTime>
#include <QJsonObject>
#include <QString>

#include <map>
#include <optional>
#include <vector>

struct AuditTally
{
    int attempts = 0;
    int passed = 0;      // finished with exit code 0
    int failed = 0;      // finished with another code
    int interrupted = 0; // started, never finished
};

struct AuditLinePlace
{
    QString file;
    qint64 line = 0; // from 1
};

struct AuditSkippedLine
{
    enum class Why
    {
        Torn,    // cut short by a crash or a power cut (or NULs in its place)
        Foreign, // not a record of this program's log
    };
    AuditLinePlace place;
    Why why = Why::Foreign;
};

struct AuditUnfinished
{
    QString id;
    QString port;
    QString serial;
    QString sha256;
    std::optional<QDateTime> started; // UTC
    AuditLinePlace place;             // of its `started` record
};

struct AuditUnreadable
{
    QString file;
    QString error;
};

struct AuditSummary
{
    int files = 0; // read
    AuditTally total;
    // Keys: the image's SHA-256 (empty: no image, e.g. erase), the port path, and the start
    // of the hour the attempt started in (UTC or local time, as asked).
    std::map<QString, AuditTally> byImage;
    std::map<QString, AuditTally> byPort;
    std::map<QDateTime, AuditTally> byHour;
    std::vector<AuditUnfinished> unfinished; // in the order of their `started` records
    std::vector<AuditSkippedLine> skipped;
    std::vector<AuditUnreadable> unreadable;

    int tornLines() const;
    int foreignLines() const;
};

class AuditReader
{
public:
    // Reads a whole log; a file that cannot be read is noted in the summary.
    void readFile(const QString& path);
    // The log's bytes, named `file` in the summary.
    void addLog(const QString& file, const QByteArray& bytes);

    enum class Hours
    {
        Utc,
        Local
    };
    AuditSummary summary(Hours hours = Hours::Utc) const;

private:
    struct Attempt
    {
        QString port;
        QString serial;
        QString sha256;
        std::optional<QDateTime> started;
        std::optional<int> exitCode; // set once finished
        std::optional<AuditLinePlace> startedAt;
        qint64 order = 0;
    };
    void addRecord(const QJsonObject& record, const AuditLinePlace& place);

    std::map<QString, Attempt> attempts_; // by id
    qint64 nextOrder_ = 0;
    int files_ = 0;
    std::vector<AuditSkippedLine> skipped_;
    std::vector<AuditUnreadable> unreadable_;
};
