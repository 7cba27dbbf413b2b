// SPDX-FileCopyrightText: 2026 ZELMORA BootLoader developers
// SPDX-License-Identifier: Apache-2.0

#include "AtomicFileWriter.h"

#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Returns 0 once every byte is handed to the kernel, otherwise the errno of the write that failed;
// empty input succeeds without a write.
int writeAll(int fd, std::span<const std::uint8_t> bytes)
{
    while (!bytes.empty()) {
        const ssize_t n = ::write(fd, bytes.data(), bytes.size());
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return errno;
        }
        // write() may take fewer bytes than offered: if 4 of 10 go out, the next pass offers the
        // remaining 6.
        bytes = bytes.subspan(std::size_t(n));
    }
    return 0;
}

// The mode a file created the ordinary way would get; mkstemp's 0600 would make a backup
// unreadable to the rest of the team.
mode_t ordinaryFileMode()
{
    // umask() can only be read by setting it, so the old mask is put back at once.
    const mode_t mask = ::umask(0);
    ::umask(mask);
    // A mask of 022 gives 0644.
    return 0666 & ~mask;
}

int commit(const QByteArray& temp, const QByteArray& target, bool replace)
{
    if (replace)
        return ::rename(temp.constData(), target.constData()) == 0 ? 0 : errno;
    if (::renameat2(AT_FDCWD, temp.constData(), AT_FDCWD, target.constData(),
                    RENAME_NOREPLACE) == 0)
        return 0;
    // Only these two codes lead to the fallback below; any other, EEXIST included, is final.
    if (errno != EINVAL && errno != ENOSYS)
        return errno;
    // A file system without the no-replace rename: a hard link fails just as surely when the
    // name is taken.
    if (::link(temp.constData(), target.constData()) != 0)
        return errno;
    ::unlink(temp.constData());
    return 0;
}

// Returns nothing because the file already has its name by now: a failure here does not turn the
// result into Failed.
void syncFolder(const QByteArray& folder)
{
    const int fd = ::open(folder.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return;
    ::fsync(fd);
    ::close(fd);
}

} // namespace

bool pathTaken(const QString& path)
{
    struct stat st{};
    return ::lstat(QFile::encodeName(path).constData(), &st) == 0;
}

int cannotWriteFile(const QString& path)
{
    struct stat st{};
    // stat() follows links, so a link to a folder is refused too; a name that does not exist yet
    // passes.
    if (::stat(QFile::encodeName(path).constData(), &st) == 0 && S_ISDIR(st.st_mode))
        return EISDIR;
    const QByteArray folder = QFile::encodeName(QFileInfo(path).absolutePath());
    if (::stat(folder.constData(), &st) != 0)
        return errno;
    if (!S_ISDIR(st.st_mode))
        return ENOTDIR;
    // The temporary file is made in the folder, so it needs writing and searching.
    if (::access(folder.constData(), W_OK | X_OK) != 0)
        return errno;
    return 0;
}

FileWriteResult writeFileAtomically(const QString& path, std::span<const std::uint8_t> bytes,
                                    bool replace)
{
    // Spares the writing when the name is already taken; commit() still catches a name that
    // appears later.
    if (!replace && pathTaken(path))
        return {FileWriteResult::Status::Exists, EEXIST};

    const QFileInfo info(path);
    const QByteArray folder = QFile::encodeName(info.absolutePath());
    const QByteArray target = QFile::encodeName(info.absoluteFilePath());
    // For /data/a.bin this is /data/.a.bin.XXXXXX; mkostemp() overwrites the X's in place, so temp
    // then holds the real name. Sharing the folder keeps the rename within one file system.
    QByteArray temp = folder + "/." + QFile::encodeName(info.fileName()) + ".XXXXXX";
    const int fd = ::mkostemp(temp.data(), O_CLOEXEC);
    if (fd < 0)
        return {FileWriteResult::Status::Failed, errno};

    int error = writeAll(fd, bytes);
    if (error == 0 && ::fchmod(fd, ordinaryFileMode()) != 0)
        error = errno;
    // Must come before commit(), or a crash could leave the final name on incomplete data.
    if (error == 0 && ::fsync(fd) != 0)
        error = errno;
    // Closed even after an error, whose code is kept over one from close().
    if (::close(fd) != 0 && error == 0)
        error = errno;
    if (error == 0)
        error = commit(temp, target, replace);
    if (error != 0) {
        ::unlink(temp.constData());
        if (error == EEXIST)
            return {FileWriteResult::Status::Exists, error};
        return {FileWriteResult::Status::Failed, error};
    }
    syncFolder(folder);
    return {FileWriteResult::Status::Written, 0};
}
