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

ImageLoadError openErrorKind(int error)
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

ImageLoadResult loadImageFile(const QString& path, std::uint64_t sizeLimit)
{
    // Opened without waiting: opening a FIFO for reading would otherwise wait for a writer.
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0)
        return failure(openErrorKind(errno), errno);
    const auto closeFile = qScopeGuard([fd] { ::close(fd); });
    struct stat st{};
    if (::fstat(fd, &st) != 0)
        return failure(ImageLoadError::IoError, errno);
    if (!S_ISREG(st.st_mode))
        return failure(ImageLoadError::NotRegular);
    const auto size = std::uint64_t(st.st_size);
    if (size > sizeLimit)
        return failure(ImageLoadError::TooLarge);

    ImageLoadResult result;
    result.bytes.reserve(size);
    std::vector<std::uint8_t> block(kReadBlock);
    // Up to the end of the file, not up to the size seen before: a file that grows meanwhile
    // is still held to the limit.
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
        result.bytes.insert(result.bytes.end(), block.begin(), block.begin() + n);
    }
    if (result.bytes.empty())
        return failure(ImageLoadError::Empty);
    return result;
}
