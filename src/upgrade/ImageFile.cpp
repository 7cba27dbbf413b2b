/*
 * Opens an image file and hands it out as an ImageFile that owns the descriptor and closes it when
 * destroyed. Failures of open, fstat and read all leave as an ApplicationError worded by
 * fileErrorMessage(). The size is taken once, at opening, so it does not follow a file that
 * changes later.
 */
#include "ImageFile.h"

#include "ApplicationError.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

class PosixImageFile : public ImageFile
{
public:
    PosixImageFile(int fd, std::uint64_t size) : fd_(fd), size_(size) {}
    ~PosixImageFile() override { ::close(fd_); }
    std::uint64_t size() const override { return size_; }
    // May return fewer bytes than the buffer holds; for a non-empty buffer, 0 means the end of the
    // file.
    std::size_t read(std::span<std::uint8_t> buffer) override
    {
        for (;;) {
            const ssize_t n = ::read(fd_, buffer.data(), buffer.size());
            if (n >= 0)
                return std::size_t(n);
            // A signal that arrives before any byte was read is no failure, so the read is
            // repeated.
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
    const int fd = ::open(native.constData(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        throw ApplicationError(fileErrorMessage(errno));
    struct stat st{};
    // errno is only meaningful when fstat itself failed; otherwise it holds whatever an
    // earlier call left there.
    const int statError = ::fstat(fd, &st) != 0 ? errno : 0;
    // Opening a folder read-only succeeds, so the type has to be tested here; on Linux a folder
    // ends as "I/O error 21".
    if (statError != 0 || !S_ISREG(st.st_mode)) {
        // A folder or a device node is not a file of bytes.
        const int error = statError != 0 ? statError : S_ISDIR(st.st_mode) ? EISDIR : EINVAL;
        ::close(fd);
        throw ApplicationError(fileErrorMessage(error));
    }
    return std::make_unique<PosixImageFile>(fd, std::uint64_t(st.st_size));
}
