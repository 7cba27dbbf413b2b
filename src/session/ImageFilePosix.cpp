// SPDX-FileCopyrightText: 2026 ZELMORA BootLoader developers
// SPDX-License-Identifier: Apache-2.0

#include "ImageFile.h"

#include <QFile>

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

ImageLoadError openError(int error)
{
    switch (error) {
    case ENOENT:
    case ENOTDIR:
        return ImageLoadError::NotFound;
    case EACCES:
    case EPERM:
        return ImageLoadError::AccessDenied;
    default:
        return ImageLoadError::IoError;
    }
}

} // namespace

// A folder, a device node, a FIFO or a socket is not a file of bytes.
bool ImageFile::look()
{
    struct stat st{};
    if (::stat(QFile::encodeName(path_).constData(), &st) != 0)
        return fail(openError(errno), errno);
    if (!S_ISREG(st.st_mode))
        return fail(ImageLoadError::NotRegular, S_ISDIR(st.st_mode) ? EISDIR : EINVAL);
    size_ = std::uint64_t(st.st_size);
    return true;
}

bool ImageFile::open()
{
    // The name may be swapped for a FIFO between the look and the open; without blocking, the
    // open returns at once and the second look below refuses it.
    const int fd = ::open(QFile::encodeName(path_).constData(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0)
        return fail(openError(errno), errno);
    handle_ = fd;
    struct stat st{};
    if (::fstat(fd, &st) != 0)
        return fail(ImageLoadError::IoError, errno);
    if (!S_ISREG(st.st_mode))
        return fail(ImageLoadError::NotRegular, S_ISDIR(st.st_mode) ? EISDIR : EINVAL);
    size_ = std::uint64_t(st.st_size);
    return true;
}

ImageFile::~ImageFile()
{
    if (handle_ >= 0)
        ::close(int(handle_));
}

bool ImageFile::fail(ImageLoadError error, int systemError)
{
    error_ = error;
    systemError_ = systemError;
    return false;
}

std::int64_t ImageFile::read(std::span<std::uint8_t> buffer)
{
    for (;;) {
        const ssize_t n = ::read(int(handle_), buffer.data(), buffer.size());
        if (n >= 0)
            return n;
        if (errno != EINTR) {
            systemError_ = errno;
            return -1;
        }
    }
}
