#pragma once
// An upgrade image file opened for reading: raw bytes, no header. Failures throw
// ApplicationError with the run-time's texts ("File not found", "I/O error 5", ...).

#include <QString>

#include <cstdint>
#include <functional>
#include <memory>
#include <span>

class ImageFile
{
public:
    virtual ~ImageFile() = default;
    virtual std::uint64_t size() const = 0;
    // Fills up to buffer.size() bytes; returns 0 at the end of the file.
    virtual std::size_t read(std::span<std::uint8_t> buffer) = 0;
};

using ImageFileOpener = std::function<std::unique_ptr<ImageFile>(const QString& path)>;

// Opens a regular file of the file system.
std::unique_ptr<ImageFile> openImageFile(const QString& path);

// The run-time's message for a failed file operation with system error `error`.
QString fileErrorMessage(int error);
