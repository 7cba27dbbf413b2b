// SPDX-FileCopyrightText: 2026 ZELMORA BootLoader developers
// SPDX-License-Identifier: Apache-2.0

#pragma once
// Loaders the window can be given in place of the session's: one that plays the session's
// loader over bytes in memory and ends the way a file system can fail, and one that watches the
// real loader at work.

#include "LoadStep.h"

#include <QByteArray>

#include <cstdint>
#include <functional>

struct ScriptedImageLoad
{
    QByteArray content;     // what reading brings
    std::uint64_t size = 0; // the file's size when it was opened
    // How the load ends once `content` is read; None: as the session's loader would end it (a
    // file shorter than `size` ended early).
    ImageLoadError ending = ImageLoadError::None;
    int systemError = 0;
    std::function<void()> beforeEnding{}; // runs once `content` is read, before the load ends

    ImageFileLoader loader() const;
};

// The file `whole`, whose reading stops after `at` bytes: with the system's EIO when
// `readFails`, otherwise because the file got shorter.
ImageFileLoader imageCutShort(const QByteArray& whole, qsizetype at, bool readFails);

// A file the system will not open: `error` with the system's code, nothing read.
ImageFileLoader unopenableImage(ImageLoadError error, int systemError);

// What a test does while a loader works: once the file is open (after the window has heard of
// it), and as each byte comes in (before the window takes it).
struct LoadWatch
{
    std::function<void()> started;
    std::function<void(std::uint64_t bytesDone)> byte;
};
ImageFileLoader watchedLoader(ImageFileLoader inner, LoadWatch watch);
