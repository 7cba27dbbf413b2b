// SPDX-FileCopyrightText: 2026 ZELMORA BootLoader developers
// SPDX-License-Identifier: Apache-2.0

// The audit log's writer: one thread that appends and flushes, one that answers the callers
// (so that a flush stuck in the kernel cannot keep an answer past the limit).

#include "AuditLog.h"

#include "DurableAppendFile.h"
#include "SystemError.h"

#include <QCoreApplication>
#include <QJsonDocument>

#include <atomic>
#include <condition_variable>
#include <deque>
#include <future>
#include <mutex>
#include <thread>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

struct Entry
{
    QByteArray line;
    Clock::time_point deadline;
    std::function<void(bool)> done;
    bool resolved = false;
    bool durable = false;
};
using EntryPtr = std::shared_ptr<Entry>;

// Everything both threads share. The flushing thread holds it too, so that a thread stuck in
// the kernel past the log's end (it is then left behind) still has what it touches.
struct State
{
    QString path;
    std::unique_ptr<DurableAppendFile> file;
    AuditLog::Options options;

    std::mutex mutex;
    std::condition_variable wake;
    std::deque<EntryPtr> toWrite;     // not yet taken by the flushing thread
    std::vector<EntryPtr> unresolved; // every record without an answer
    std::deque<EntryPtr> answers;     // resolved, their done not yet run
    bool closing = false;
    bool flushing = false; // the flushing thread is inside write/sync
    bool flusherStopped = false;
    bool folderToSync = false; // the file was created: its folder is synced too
    QString failure;
    std::atomic<bool> failed{false};

    // With the mutex held.
    void resolve(const EntryPtr& entry, bool durable)
    {
        if (entry->resolved)
            return;
        entry->resolved = true;
        entry->durable = durable;
        std::erase(unresolved, entry);
        answers.push_back(entry);
    }
    // With the mutex held: the log fails for good, and with it every record still waiting.
    void fail(const QString& why)
    {
        if (!failed.exchange(true))
            failure = why;
        toWrite.clear();
        const std::vector<EntryPtr> waiting = unresolved;
        for (const EntryPtr& entry : waiting)
            resolve(entry, false);
        wake.notify_all();
    }

    int sync()
    {
        if (options.sync)
            return options.sync([this] { return file->makeDurable(); });
        return file->makeDurable();
    }

    QString writeFailed(int error) const
    {
        return QCoreApplication::translate("AuditLog", "Writing to the audit log %1 failed: %2.")
            .arg(path, trimmedSystemErrorText(error));
    }
};

void flushLoop(std::shared_ptr<State> state)
{
    std::unique_lock lock(state->mutex);
    for (;;) {
        state->wake.wait(lock, [&] { return state->closing || !state->toWrite.empty(); });
        if (state->toWrite.empty())
            break; // closing, and nothing left
        // Everything waiting now shares one flush.
        std::vector<EntryPtr> batch(state->toWrite.begin(), state->toWrite.end());
        state->toWrite.clear();
        state->flushing = true;
        lock.unlock();
        int error = 0;
        for (const EntryPtr& entry : batch) {
            // Once failed, nothing more goes to the file.
            if (state->failed)
                break;
            error = state->file->append(entry->line);
            if (error)
                break;
        }
        if (!error && !state->failed)
            error = state->sync();
        // A new file's records are durable only once its name is.
        if (!error && !state->failed && state->folderToSync) {
            error = state->file->makeNameDurable();
            state->folderToSync = error != 0;
        }
        lock.lock();
        state->flushing = false;
        if (error)
            state->fail(state->writeFailed(error));
        for (const EntryPtr& entry : batch)
            state->resolve(entry, !state->failed);
        state->wake.notify_all();
    }
    state->flusherStopped = true;
    state->wake.notify_all();
}

// Runs the callers' done, and answers false for every record past its limit.
void answerLoop(std::shared_ptr<State> state)
{
    std::unique_lock lock(state->mutex);
    for (;;) {
        while (!state->answers.empty()) {
            const EntryPtr entry = state->answers.front();
            state->answers.pop_front();
            lock.unlock();
            if (entry->done)
                entry->done(entry->durable);
            lock.lock();
        }
        if (state->closing && state->unresolved.empty())
            break;
        const auto overdue = [&] {
            const auto now = Clock::now();
            for (const EntryPtr& e : state->unresolved) {
                if (e->deadline <= now)
                    return true;
            }
            return false;
        };
        if (overdue()) {
            const double seconds = double(state->options.durableLimit.count()) / 1000.0;
            state->fail(
                QCoreApplication::translate(
                    "AuditLog", "The audit log %1 failed: a record was not on disk within %2 s.")
                    .arg(state->path)
                    .arg(seconds));
            continue;
        }
        Clock::time_point next = Clock::time_point::max();
        for (const EntryPtr& e : state->unresolved)
            next = std::min(next, e->deadline);
        // Any change (a new record, an answer, the close) is looked at anew by the loop.
        if (next == Clock::time_point::max())
            state->wake.wait(lock);
        else
            state->wake.wait_until(lock, next);
    }
}

class FileAuditLog : public AuditLog
{
public:
    FileAuditLog(std::shared_ptr<State> state) : state_(std::move(state))
    {
        flusher_ = std::thread(flushLoop, state_);
        answerer_ = std::thread(answerLoop, state_);
    }

    ~FileAuditLog() override
    {
        {
            std::lock_guard lock(state_->mutex);
            state_->closing = true;
            state_->wake.notify_all();
        }
        // Every record gets its answer first: written, or false at its limit at the latest.
        answerer_.join();
        std::unique_lock lock(state_->mutex);
        if (state_->flushing && !state_->flusherStopped) {
            // Stuck in the kernel past every limit: the process must still be able to end.
            lock.unlock();
            flusher_.detach();
            return;
        }
        lock.unlock();
        flusher_.join();
    }

    bool appendDurably(const QJsonObject& record) override
    {
        return appendBytesDurably(lineOf(record));
    }

    void append(const QJsonObject& record, std::function<void(bool)> done) override
    {
        appendBytes(lineOf(record), std::move(done));
    }

    // The bytes as they are: a newline that steps over a torn line, or nothing at all (only
    // the flush, which makes a new file's name durable).
    bool appendBytesDurably(const QByteArray& bytes)
    {
        auto answer = std::make_shared<std::promise<bool>>();
        std::future<bool> durable = answer->get_future();
        appendBytes(bytes, [answer](bool ok) { answer->set_value(ok); });
        return durable.get();
    }

    bool failed() const override { return state_->failed; }
    QString failure() const override
    {
        std::lock_guard lock(state_->mutex);
        return state_->failure;
    }
    QString path() const override { return state_->path; }

private:
    static QByteArray lineOf(const QJsonObject& record)
    {
        return QJsonDocument(record).toJson(QJsonDocument::Compact) + '\n';
    }

    void appendBytes(QByteArray bytes, std::function<void(bool)> done)
    {
        auto entry = std::make_shared<Entry>();
        entry->line = std::move(bytes);
        entry->deadline = Clock::now() + state_->options.durableLimit;
        entry->done = std::move(done);
        std::lock_guard lock(state_->mutex);
        if (state_->failed || state_->closing) {
            entry->resolved = true;
            state_->answers.push_back(entry);
        } else {
            state_->unresolved.push_back(entry);
            state_->toWrite.push_back(entry);
        }
        state_->wake.notify_all();
    }

    std::shared_ptr<State> state_;
    std::thread flusher_;
    std::thread answerer_;
};

} // namespace

std::unique_ptr<AuditLog> AuditLog::open(const QString& path, QString* errorText)
{
    return open(path, errorText, Options{});
}

std::unique_ptr<AuditLog> AuditLog::open(const QString& path, QString* errorText, Options options)
{
    auto refuse = [&](const QString& why) -> std::unique_ptr<AuditLog> {
        if (errorText)
            *errorText =
                QCoreApplication::translate("AuditLog", "The audit log %1 cannot be opened: %2.")
                    .arg(path, why);
        return nullptr;
    };
    if (path.isEmpty())
        return refuse(QCoreApplication::translate("AuditLog", "the file name is empty"));
    auto state = std::make_shared<State>();
    state->path = path;
    state->options = std::move(options);

    DurableAppendFile::Opened opened = DurableAppendFile::open(path);
    switch (opened.refusal) {
    case DurableAppendFile::Opened::Refusal::None:
        break;
    case DurableAppendFile::Opened::Refusal::SystemError:
        return refuse(trimmedSystemErrorText(opened.error));
    case DurableAppendFile::Opened::Refusal::NotRegularFile:
        return refuse(QCoreApplication::translate("AuditLog", "not a regular file"));
    case DurableAppendFile::Opened::Refusal::NetworkFileSystem:
        return refuse(QCoreApplication::translate(
                          "AuditLog", "it is on a network file system (%1), where appends from two "
                                      "stations can mix; use a local disk")
                          .arg(opened.fileSystem));
    }
    state->file = std::move(opened.file);
    const bool torn = state->file->endsTorn();
    const bool created = state->file->created();
    state->folderToSync = created;
    auto log = std::make_unique<FileAuditLog>(std::move(state));
    if ((torn || created) &&
        !log->appendBytesDurably(torn ? QByteArrayLiteral("\n") : QByteArray())) {
        if (errorText)
            *errorText = log->failure();
        return nullptr;
    }
    return log;
}
