// SPDX-FileCopyrightText: 2026 ZELMORA BootLoader developers
// SPDX-License-Identifier: Apache-2.0

#pragma once
// The image loader's one piece that differs between systems: a regular file opened for
// reading, without waiting on, or touching, anything that is not one (a FIFO, a device node, a
// pipe). ImageFilePosix.cpp, ImageFileWindows.cpp; picked by the build.

#include "ImageLoad.h"

#include <cstdint>
#include <span>

class ImageFile
{
public:
    explicit ImageFile(const QString& path) : path_(path) {}
    // Looks at what the name is without opening it (opening some things waits or acts).
    // False when it cannot be looked at or is no regular file: error() says why (NotFound,
    // AccessDenied, NotRegular, IoError), with the system's code.
    bool look();
    // Then opens it, and looks again at what was opened (the name may have been swapped).
    bool open();
    ~ImageFile();
    ImageFile(const ImageFile&) = delete;
    ImageFile& operator=(const ImageFile&) = delete;

    ImageLoadError error() const { return error_; }
    int systemError() const { return systemError_; } // an errno code
    // The size it had when it was last looked at.
    std::uint64_t size() const { return size_; }
    // Up to buffer.size() bytes: how many were read, 0 at the end, -1 when reading failed
    // (systemError() then says why).
    std::int64_t read(std::span<std::uint8_t> buffer);

private:
    bool fail(ImageLoadError error, int systemError);

    QString path_;
    std::intptr_t handle_ = -1; // the system's: a descriptor or a HANDLE
    ImageLoadError error_ = ImageLoadError::None;
    int systemError_ = 0;
    std::uint64_t size_ = 0;
};
