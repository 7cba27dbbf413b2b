#pragma once
// Lets the user choose an upgrade image and loads it into memory with its step line and
// paced progress.

#include "Dialogs.h"
#include "EventPump.h"
#include "ImageFile.h"
#include "ProgressPacer.h"
#include "StatusLog.h"

#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

enum class LoadResult {
    Cancelled, // the dialog was cancelled: nothing loaded, nothing logged
    Done,      // finished; the image may still be empty (second filter, empty file)
    TooLarge,  // larger than the limit: not read at all
    Stopped,   // stopped part-way (the window is closing): the step line is left as it was
};

class ImageLoader
{
public:
    // `stopRequested` is asked whenever events have run (after each byte, after the message
    // for an empty file): once it holds, loading stops there and nothing more is written to
    // the log.
    ImageLoader(OpenDialog& dialog, Dialogs& dialogs, StatusLog& log, ProgressPacer& progress,
                EventPump& events, ImageFileOpener opener = openImageFile,
                std::function<bool()> stopRequested = {});

    // Appends the chosen file's bytes to `ImageData`. A file larger than `sizeLimit` is
    // refused before a byte of it is read. File errors throw ApplicationError.
    LoadResult LoadImage(std::vector<std::uint8_t>& ImageData,
                         std::optional<std::uint64_t> sizeLimit = std::nullopt);

private:
    void applyDialogSettings();

    OpenDialog& dialog_;
    Dialogs& dialogs_;
    StatusLog& log_;
    ProgressPacer& progress_;
    EventPump& events_;
    ImageFileOpener opener_;
    std::function<bool()> stopRequested_;
};
