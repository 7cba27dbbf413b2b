#include "ImageFile.h"

#include "ApplicationError.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// A folder, a device node, a FIFO or a socket is not a file of bytes.
int notAFileError(mode_t mode)
{
    return S_ISDIR(mode) ? EISDIR : EINVAL;
}

class PosixImageFile : public ImageFile
{
public:
    PosixImageFile(int fd, std::uint64_t size) : fd_(fd), size_(size) {}
    ~PosixImageFile() override { ::close(fd_); }
    std::uint64_t size() const override { return size_; }
    std::size_t read(std::span<std::uint8_t> buffer) override
    {
        for (;;) {
            const ssize_t n = ::read(fd_, buffer.data(), buffer.size());
            if (n >= 0)
                return std::size_t(n);
            if (errno != EINTR)
                throw ApplicationError(fileErrorMessage(errno));
        }
    }

private:
    int fd_;
    std::uint64_t size_;
};

} // namespace

QString fileErrorMessage(int error)
{
    switch (error) {
    case ENOENT:
    case ENOTDIR:
        return QStringLiteral("File not found");
    case EACCES:
    case EPERM:
        return QStringLiteral("File access denied");
    default:
        return QStringLiteral("I/O error %1").arg(error);
    }
}

std::unique_ptr<ImageFile> openImageFile(const QString& path)
{
    const QByteArray native = path.toLocal8Bit();
    // Opening a FIFO without a writer, or some device nodes, waits in open() itself, and the
    // window with it: look at what the name is before opening it.
    struct stat st{};
    if (::stat(native.constData(), &st) != 0)
        throw ApplicationError(fileErrorMessage(errno));
    if (!S_ISREG(st.st_mode))
        throw ApplicationError(fileErrorMessage(notAFileError(st.st_mode)));
    // The name may be swapped for a FIFO between the look and the open; without blocking, the
    // open returns at once and the second look below refuses it.
    const int fd = ::open(native.constData(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0)
        throw ApplicationError(fileErrorMessage(errno));
    // errno is only meaningful when fstat itself failed; otherwise it holds whatever an
    // earlier call left there.
    const int statError = ::fstat(fd, &st) != 0 ? errno : 0;
    if (statError != 0 || !S_ISREG(st.st_mode)) {
        const int error = statError != 0 ? statError : notAFileError(st.st_mode);
        ::close(fd);
        throw ApplicationError(fileErrorMessage(error));
    }
    return std::make_unique<PosixImageFile>(fd, std::uint64_t(st.st_size));
}
