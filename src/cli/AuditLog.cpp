// SPDX-FileCopyrightText: 2026 ZELMORA BootLoader developers
// SPDX-License-Identifier: Apache-2.0

// The audit log's writer: one thread that appends and flushes, one that answers the callers
// (so that a flush stuck in the kernel cannot keep an answer past the limit).

#include "AuditLog.h"

#include "SystemError.h"

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>

#include <array>
#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <deque>
#include <fcntl.h>
#include <future>
#include <mutex>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

// File systems whose appends from two machines (or two clients of one) may interleave or go
// missing: the log refuses them rather than promise what it cannot keep.
constexpr std::array<std::pair<unsigned long, const char*>, 5> kNetworkFileSystems{{
    {0x6969, "NFS"},
    {0xFF534D42, "CIFS"},
    {0xFE534D42, "SMB2"},
    {0x517B, "SMB"},
    {0x00C36400, "Ceph"},
}};

const char* networkFileSystem(int fd)
{
    struct statfs st
    {
    };
    if (::fstatfs(fd, &st) != 0)
        return nullptr;
    for (const auto& [magic, name] : kNetworkFileSystems) {
        if ((unsigned long)(st.f_type) == magic)
            return name;
    }
    return nullptr;
}

int syncFolderOf(const QString& path)
{
    const QByteArray folder = QFile::encodeName(QFileInfo(path).absolutePath());
    const int fd = ::open(folder.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return errno;
    const int result = ::fsync(fd) == 0 ? 0 : errno;
    ::close(fd);
    return result;
}

// Opens for appending, creating the file if needed; `created` says whether it did.
// O_NONBLOCK keeps a FIFO without a reader from hanging the open (it is refused below).
int openForAppend(const QByteArray& path, bool* created)
{
    constexpr int kFlags = O_WRONLY | O_APPEND | O_CLOEXEC | O_NONBLOCK | O_NOCTTY;
    for (;;) {
        int fd = ::open(path.constData(), kFlags);
        if (fd >= 0 || errno != ENOENT) {
            *created = false;
            return fd;
        }
        fd = ::open(path.constData(), kFlags | O_CREAT | O_EXCL, 0666);
        if (fd >= 0 || errno != EEXIST) {
            *created = fd >= 0;
            return fd;
        }
        // Another station created it in between: open theirs.
    }
}

// Whether the file ends in the middle of a line: a crash while a line was written, or a
// power cut that left the end of the file as NULs.
bool endsTorn(const QByteArray& path, off_t size)
{
    if (size == 0)
        return false;
    const int fd = ::open(path.constData(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return true; // a write-only log: start on a fresh line to be sure
    char last = 0;
    const bool read = ::pread(fd, &last, 1, size - 1) == 1;
    ::close(fd);
    return !read || last != '\n';
}

int writeWhole(int fd, const QByteArray& bytes)
{
    for (;;) {
        const ssize_t n = ::write(fd, bytes.constData(), std::size_t(bytes.size()));
        if (n == bytes.size())
            return 0;
        if (n < 0 && errno == EINTR)
            continue;
        // A short write leaves a torn line; the next open steps over it.
        return n < 0 ? errno : ENOSPC;
    }
}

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
    int fd = -1;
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

    ~State()
    {
        if (fd >= 0)
            ::close(fd);
    }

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
            return options.sync(fd);
        return ::fsync(fd) == 0 ? 0 : errno;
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
            error = writeWhole(state->fd, entry->line);
            if (error)
                break;
        }
        if (!error && !state->failed)
            error = state->sync();
        // A new file's records are durable only once its name is.
        if (!error && !state->failed && state->folderToSync) {
            error = syncFolderOf(state->path);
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
    const QByteArray name = QFile::encodeName(path);
    auto state = std::make_shared<State>();
    state->path = path;
    state->options = std::move(options);

    bool created = false;
    state->fd = openForAppend(name, &created);
    if (state->fd < 0) {
        const int error = errno;
        struct stat st
        {
        };
        // A FIFO without a reader, a socket: not a file a record can be kept in.
        if (error == ENXIO || error == EOPNOTSUPP ||
            (::stat(name.constData(), &st) == 0 && !S_ISREG(st.st_mode) && !S_ISDIR(st.st_mode)))
            return refuse(QCoreApplication::translate("AuditLog", "not a regular file"));
        return refuse(trimmedSystemErrorText(error));
    }
    struct stat st
    {
    };
    if (::fstat(state->fd, &st) != 0)
        return refuse(trimmedSystemErrorText(errno));
    if (!S_ISREG(st.st_mode))
        return refuse(QCoreApplication::translate("AuditLog", "not a regular file"));
    if (const char* fs = networkFileSystem(state->fd))
        return refuse(QCoreApplication::translate(
                          "AuditLog", "it is on a network file system (%1), where appends from two "
                                      "stations can mix; use a local disk")
                          .arg(QLatin1String(fs)));
    const int flags = ::fcntl(state->fd, F_GETFL);
    if (flags < 0 || ::fcntl(state->fd, F_SETFL, flags & ~O_NONBLOCK) != 0)
        return refuse(trimmedSystemErrorText(errno));

    const bool torn = endsTorn(name, st.st_size);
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
