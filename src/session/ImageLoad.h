// SPDX-FileCopyrightText: 2026 ZELMORA BootLoader developers
// SPDX-License-Identifier: Apache-2.0

#pragma once
// The one image loader: reads an upgrade image file into memory, without dialogs and without
// waiting on anything that is not a regular file (a FIFO, a device node). The station loads its
// image with it once, whole; the window loads through an observer that is told of every byte,
// paces its bar by it and may stop the load when the window closes.

#include <QString>

#include <cstdint>
#include <optional>
#include <vector>

enum class ImageLoadError {
    None,
    NotFound,     // no such file or folder
    AccessDenied, // the system refused to open it
    NotRegular,   // a folder (systemError EISDIR), a FIFO, socket or device node (EINVAL)
    Empty,        // no bytes when it was opened; nothing was read
    TooLarge,     // more than the size limit: not read at all, or given up once it grew past it
    EndedEarly,   // it ended before the size it had when opened: it got shorter while being read
    IoError,      // the system failed to open or read it; see systemError
};

struct ImageLoadResult
{
    ImageLoadError error = ImageLoadError::None;
    int systemError = 0; // the system's code where there is one
    std::vector<std::uint8_t> bytes; // the whole file; nothing unless ok()
    bool ok() const { return error == ImageLoadError::None; }
};

// Told of a load as it goes.
class ImageLoadObserver
{
public:
    virtual ~ImageLoadObserver() = default;
    // The file is open: a regular file of `size` bytes (at least one, and within the limit).
    // Nothing of it has been read yet.
    virtual void loadStarted(std::uint64_t size) = 0;
    // One more byte is in, `bytesDone` so far. Returning false stops the load there.
    virtual bool byteLoaded(std::uint64_t bytesDone) = 0;
};

// A file larger than `sizeLimit` is refused before a byte of it is read. The file is read to
// its end, and held to the limit on the way: it may have grown since it was opened.
ImageLoadResult loadImageFile(const QString& path, std::uint64_t sizeLimit);
// The same, telling `observer`; empty when the observer stopped the load.
std::optional<ImageLoadResult> loadImageFile(const QString& path, std::uint64_t sizeLimit,
                                             ImageLoadObserver& observer);
