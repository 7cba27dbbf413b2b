#pragma once
// Reading an image file into memory, without dialogs and without blocking on anything that is
// not a regular file (a FIFO, a device node).

#include <QString>

#include <cstdint>
#include <vector>

enum class ImageLoadError {
    None,
    NotFound,     // no such file or folder
    AccessDenied, // the system refused to open it
    NotRegular,   // a folder, FIFO, socket or device node
    Empty,        // no bytes
    TooLarge,     // more than the size limit; not read at all
    IoError,      // a read failed; see systemError
};

struct ImageLoadResult
{
    ImageLoadError error = ImageLoadError::None;
    int systemError = 0; // the system's code where there is one
    std::vector<std::uint8_t> bytes;
    bool ok() const { return error == ImageLoadError::None; }
};

// A file larger than `sizeLimit` is refused before a byte of it is read.
ImageLoadResult loadImageFile(const QString& path, std::uint64_t sizeLimit);
