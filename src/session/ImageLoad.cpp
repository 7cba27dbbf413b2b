// SPDX-FileCopyrightText: 2026 ZELMORA BootLoader developers
// SPDX-License-Identifier: Apache-2.0

#include "ImageLoad.h"

#include <QFile>
#include <QScopeGuard>

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

constexpr std::size_t kReadBlock = 64 * 1024;

ImageLoadResult failure(ImageLoadError error, int systemError = 0)
{
    ImageLoadResult result;
    result.error = error;
    result.systemError = systemError;
    return result;
}

ImageLoadResult openFailure(int error)
{
    switch (error) {
    case ENOENT:
    case ENOTDIR:
        return failure(ImageLoadError::NotFound, error);
    case EACCES:
    case EPERM:
        return failure(ImageLoadError::AccessDenied, error);
    default:
        return failure(ImageLoadError::IoError, error);
    }
}

// What stat says of the name, as the loader's verdict: empty while it may still be read.
std::optional<ImageLoadResult> refusal(const struct stat& st, std::uint64_t sizeLimit)
{
    // A folder, a device node, a FIFO or a socket is not a file of bytes.
    if (!S_ISREG(st.st_mode))
        return failure(ImageLoadError::NotRegular, S_ISDIR(st.st_mode) ? EISDIR : EINVAL);
    if (std::uint64_t(st.st_size) > sizeLimit)
        return failure(ImageLoadError::TooLarge);
    if (st.st_size == 0)
        return failure(ImageLoadError::Empty);
    return std::nullopt;
}

std::optional<ImageLoadResult> load(const QString& path, std::uint64_t sizeLimit,
                                    ImageLoadObserver* observer)
{
    const QByteArray native = QFile::encodeName(path);
    // Opening a FIFO without a writer, or some device nodes, waits in open() itself or does
    // something to the device: look at what the name is before opening it.
    struct stat st{};
    if (::stat(native.constData(), &st) != 0)
        return openFailure(errno);
    if (auto refused = refusal(st, sizeLimit))
        return refused;
    // The name may be swapped for a FIFO between the look and the open; without blocking, the
    // open returns at once and the second look below refuses it.
    const int fd = ::open(native.constData(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0)
        return openFailure(errno);
    const auto closeFile = qScopeGuard([fd] { ::close(fd); });
    if (::fstat(fd, &st) != 0)
        return failure(ImageLoadError::IoError, errno);
    if (auto refused = refusal(st, sizeLimit))
        return refused;

    const auto size = std::uint64_t(st.st_size);
    if (observer)
        observer->loadStarted(size);
    ImageLoadResult result;
    result.bytes.reserve(size);
    std::vector<std::uint8_t> block(std::min<std::uint64_t>(size, kReadBlock));
    for (;;) {
        const ssize_t n = ::read(fd, block.data(), block.size());
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return failure(ImageLoadError::IoError, errno);
        }
        if (n == 0)
            break;
        if (result.bytes.size() + std::size_t(n) > sizeLimit)
            return failure(ImageLoadError::TooLarge);
        const std::size_t before = result.bytes.size();
        result.bytes.insert(result.bytes.end(), block.begin(), block.begin() + n);
        if (observer) {
            for (std::size_t i = 1; i <= std::size_t(n); ++i) {
                if (!observer->byteLoaded(before + i))
                    return std::nullopt;
            }
        }
    }
    // Bytes the file had when it was opened are gone: what was read is no whole image.
    if (result.bytes.size() < size)
        return failure(ImageLoadError::EndedEarly);
    return result;
}

} // namespace

ImageLoadResult loadImageFile(const QString& path, std::uint64_t sizeLimit)
{
    return *load(path, sizeLimit, nullptr);
}

std::optional<ImageLoadResult> loadImageFile(const QString& path, std::uint64_t sizeLimit,
                                             ImageLoadObserver& observer)
{
    return load(path, sizeLimit, &observer);
}
