// SPDX-FileCopyrightText: 2026 ZELMORA BootLoader developers
// SPDX-License-Identifier: Apache-2.0

#pragma once
// The station's audit log (--log FILE): JSON Lines appended to a file that a crash or a power
// cut cannot corrupt beyond its last line. One writer per process owns the file; every record
// is one append of one whole line, and a record counts only once it is durable (on the disk,
// and the file's name too when the file was created). Records from several threads that wait
// at the same time are made durable by one flush; nobody waits for a flush longer than
// kDurableLimit: past it the log counts as failed. The system's part is DurableAppendFile.

#include <QJsonObject>
#include <QString>

#include <chrono>
#include <functional>
#include <memory>

class AuditLog
{
public:
    static constexpr std::chrono::seconds kDurableLimit{10};
    // The version of the record layout, written in every record as "schema".
    static constexpr int kSchema = 1;

    // Opens (or creates) FILE for appending. A torn last line (a crash or a power cut while
    // it was written: no newline at the end, or NUL bytes) is stepped over: the next record
    // starts on a fresh line. Null with a reason in errorText when the file cannot be
    // opened or made durable.
    static std::unique_ptr<AuditLog> open(const QString& path, QString* errorText);

    // What the tests change: a shorter limit, and a sync that stalls or fails (returns the
    // system's error code) around the real one, which it is handed.
    struct Options
    {
        std::chrono::milliseconds durableLimit = kDurableLimit;
        std::function<int(const std::function<int()>& makeDurable)> sync;
    };
    static std::unique_ptr<AuditLog> open(const QString& path, QString* errorText,
                                          Options options);

    virtual ~AuditLog() = default;

    // Thread-safe. Appends the record as one line and returns once it is durable (true) or
    // has failed or missed kDurableLimit (false; the log is then failed for good).
    virtual bool appendDurably(const QJsonObject& record) = 0;
    // Thread-safe, returns at once. done(durable) runs on the writer's thread once the
    // record is durable or has failed; post from there to where the answer is needed.
    // (The answers come from a thread of the log's own beside the one that flushes, so that a
    // record whose flush is stuck in the kernel still gets its answer, false, at the limit.)
    // Every done runs exactly once, and before the log's destructor returns.
    virtual void append(const QJsonObject& record, std::function<void(bool durable)> done) = 0;

    // Once anything has failed, every later record fails too. failure() says why, in words.
    // (errorText and failure() are whole sentences naming the file, ready to print.)
    virtual bool failed() const = 0;
    virtual QString failure() const = 0;
    virtual QString path() const = 0;
};
