// SPDX-FileCopyrightText: 2026 ZELMORA BootLoader developers
// SPDX-License-Identifier: Apache-2.0

// The audit log's file on a POSIX system: O_APPEND writes, fsync(2), and the folder synced
// once when the file was created.

#include "DurableAppendFile.h"

#include <QFile>
#include <QFileInfo>

#include <array>
#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <unistd.h>

namespace {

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

} // namespace

struct DurableAppendFile::Handle
{
    int fd = -1;
    QString path;
    bool created = false;
    bool endsTorn = false;

    ~Handle()
    {
        if (fd >= 0)
            ::close(fd);
    }
};

DurableAppendFile::DurableAppendFile(std::unique_ptr<Handle> handle) : handle_(std::move(handle))
{
}

DurableAppendFile::~DurableAppendFile() = default;

DurableAppendFile::Opened DurableAppendFile::open(const QString& path)
{
    Opened opened;
    auto refuse = [&](Opened::Refusal refusal, int error = 0) {
        opened.refusal = refusal;
        opened.error = error;
        return std::move(opened);
    };
    const QByteArray name = QFile::encodeName(path);
    auto handle = std::make_unique<Handle>();
    handle->path = path;
    handle->fd = openForAppend(name, &handle->created);
    if (handle->fd < 0) {
        const int error = errno;
        struct stat st
        {
        };
        // A FIFO without a reader, a socket: not a file a record can be kept in.
        if (error == ENXIO || error == EOPNOTSUPP ||
            (::stat(name.constData(), &st) == 0 && !S_ISREG(st.st_mode) && !S_ISDIR(st.st_mode)))
            return refuse(Opened::Refusal::NotRegularFile);
        return refuse(Opened::Refusal::SystemError, error);
    }
    struct stat st
    {
    };
    if (::fstat(handle->fd, &st) != 0)
        return refuse(Opened::Refusal::SystemError, errno);
    if (!S_ISREG(st.st_mode))
        return refuse(Opened::Refusal::NotRegularFile);
    if (const char* fs = networkFileSystem(handle->fd)) {
        opened.fileSystem = QLatin1String(fs);
        return refuse(Opened::Refusal::NetworkFileSystem);
    }
    // Appends from now on wait for the disk as they should.
    const int flags = ::fcntl(handle->fd, F_GETFL);
    if (flags < 0 || ::fcntl(handle->fd, F_SETFL, flags & ~O_NONBLOCK) != 0)
        return refuse(Opened::Refusal::SystemError, errno);

    handle->endsTorn = ::endsTorn(name, st.st_size);
    opened.refusal = Opened::Refusal::None;
    opened.file.reset(new DurableAppendFile(std::move(handle)));
    return opened;
}

bool DurableAppendFile::created() const
{
    return handle_->created;
}

bool DurableAppendFile::endsTorn() const
{
    return handle_->endsTorn;
}

int DurableAppendFile::append(const QByteArray& bytes)
{
    for (;;) {
        const ssize_t n = ::write(handle_->fd, bytes.constData(), std::size_t(bytes.size()));
        if (n == bytes.size())
            return 0;
        if (n < 0 && errno == EINTR)
            continue;
        // A short write leaves a torn line; the next open steps over it.
        return n < 0 ? errno : ENOSPC;
    }
}

int DurableAppendFile::makeDurable()
{
    return ::fsync(handle_->fd) == 0 ? 0 : errno;
}

int DurableAppendFile::makeNameDurable()
{
    const QByteArray folder = QFile::encodeName(QFileInfo(handle_->path).absolutePath());
    const int fd = ::open(folder.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return errno;
    const int result = ::fsync(fd) == 0 ? 0 : errno;
    ::close(fd);
    return result;
}
