// SPDX-FileCopyrightText: 2026 ZELMORA BootLoader developers
// SPDX-License-Identifier: Apache-2.0

#pragma once
// The program button's first step: the user chooses an upgrade image in the open-file dialog,
// the session's loader reads it, and the window shows the load as it always has: the loading
// step line, the bar paced per byte, events let in after every byte, the message box for an
// empty file, and the run-time's message for a file that cannot be read.

#include "Dialogs.h"
#include "EventPump.h"
#include "ImageLoad.h"
#include "ProgressPacer.h"
#include "StatusLog.h"

#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

// How the window reads the chosen file: the session's loader, unless a test hands in one that
// fails the way a file system can. Empty when the observer stopped the load.
using ImageFileLoader = std::function<std::optional<ImageLoadResult>(
    const QString& path, std::uint64_t sizeLimit, ImageLoadObserver& observer)>;
ImageFileLoader sessionImageLoader();

enum class LoadResult {
    Cancelled, // the dialog was cancelled: nothing loaded, nothing logged
    Done,      // finished; the image may still be empty (second filter, empty file)
    TooLarge,  // larger than the limit: not read at all
    Stopped,   // stopped part-way (the window is closing): the step line is left as it was
    Failed,    // the file could not be read: failureMessage() is the error report's message
};

class LoadStep final : private ImageLoadObserver
{
public:
    // `stopRequested` is asked whenever events have run (after each byte, after the message
    // for an empty file): once it holds, loading stops there and nothing more is written to
    // the log.
    LoadStep(OpenDialog& dialog, Dialogs& dialogs, StatusLog& log, ProgressPacer& progress,
             EventPump& events, ImageFileLoader loader = sessionImageLoader(),
             std::function<bool()> stopRequested = {});

    // Puts the chosen file's bytes into `ImageData`. A file larger than `sizeLimit` is refused
    // before a byte of it is read.
    LoadResult LoadImage(std::vector<std::uint8_t>& ImageData,
                         std::optional<std::uint64_t> sizeLimit = std::nullopt);
    // The run-time's message for the file of the last load that Failed ("File not found",
    // "I/O error 5", ...).
    const QString& failureMessage() const { return failure_; }

private:
    void loadStarted(std::uint64_t size) override;
    bool byteLoaded(std::uint64_t bytesDone) override;
    bool stopRequested() const { return stopRequested_ && stopRequested_(); }
    LoadResult failed(const ImageLoadResult& result);

    OpenDialog& dialog_;
    Dialogs& dialogs_;
    StatusLog& log_;
    ProgressPacer& progress_;
    EventPump& events_;
    ImageFileLoader loader_;
    std::function<bool()> stopRequested_;
    bool started_ = false;
    QString failure_;
};
