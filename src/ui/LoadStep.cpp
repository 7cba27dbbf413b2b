// SPDX-FileCopyrightText: 2026 ZELMORA BootLoader developers
// SPDX-License-Identifier: Apache-2.0

#include "LoadStep.h"

#include "ErrorReport.h"
#include "Operation.h"

#include <QFileInfo>

#include <limits>

namespace {
const QString kLoadStep = QStringLiteral("Wczytywanie pliku...        ");
const QString kEmptyFile = QStringLiteral("Brak pliku lub plik jest pusty.");
const QString kEmptyFileCaption = QStringLiteral("Błąd");
} // namespace

ImageFileLoader sessionImageLoader()
{
    return [](const QString& path, std::uint64_t sizeLimit, ImageLoadObserver& observer) {
        return loadImageFile(path, sizeLimit, observer);
    };
}

LoadStep::LoadStep(OpenDialog& dialog, Dialogs& dialogs, StatusLog& log, ProgressPacer& progress,
                   EventPump& events, ImageFileLoader loader, std::function<bool()> stopRequested)
    : dialog_(dialog), dialogs_(dialogs), log_(log), progress_(progress), events_(events),
      loader_(std::move(loader)), stopRequested_(std::move(stopRequested))
{
}

LoadResult LoadStep::LoadImage(std::vector<std::uint8_t>& ImageData,
                               std::optional<std::uint64_t> sizeLimit)
{
    failure_.clear();
    started_ = false;
    OpenDialogSettings settings;
    settings.title = QStringLiteral("Wybierz plik do zaprogramowania");
    settings.defaultExt = QStringLiteral("*.upg");
    settings.filter = QStringLiteral("Pliki programu (*.upg)|*.upg|Wszystkie pliki (*.*)|*.*");
    settings.filterIndex = 1;
    // Start where the file chosen last in this run was.
    settings.initialDir =
        dialog_.fileName().isEmpty() ? QString() : QFileInfo(dialog_.fileName()).absolutePath();
    if (!dialog_.Execute(settings))
        return LoadResult::Cancelled;
    if (dialog_.filterIndex() != 1)
        return LoadResult::Done;

    std::optional<ImageLoadResult> loaded = loader_(
        dialog_.fileName(), sizeLimit.value_or(std::numeric_limits<std::uint64_t>::max()), *this);
    if (!loaded)
        return LoadResult::Stopped;
    switch (loaded->error) {
    case ImageLoadError::None:
        ImageData = std::move(loaded->bytes);
        break;
    case ImageLoadError::Empty:
        dialogs_.messageBox(kEmptyFile, kEmptyFileCaption, Dialogs::Icon::Error);
        // The window may have been closed while the message was up.
        if (stopRequested())
            return LoadResult::Stopped;
        break;
    case ImageLoadError::TooLarge:
        if (started_) {
            // It grew past the limit while it was read: the step ends as after a read error.
            log_.completeLast(texts::Done);
            progress_.ProgressReset();
        }
        return LoadResult::TooLarge;
    default:
        return failed(*loaded);
    }
    log_.completeLast(texts::Done);
    return LoadResult::Done;
}

LoadResult LoadStep::failed(const ImageLoadResult& result)
{
    failure_ = fileErrorMessage(result);
    if (started_) {
        // The step still ends in the log before the error is reported; the bar goes back to
        // its start, as after any run that did not finish, so it does not read as a part done.
        log_.completeLast(texts::Done);
        progress_.ProgressReset();
    }
    return LoadResult::Failed;
}

void LoadStep::loadStarted(std::uint64_t size)
{
    started_ = true;
    progress_.ProgressStart(size, ProgressUnit::Byte);
    log_.append(kLoadStep);
}

bool LoadStep::byteLoaded(std::uint64_t /*bytesDone*/)
{
    progress_.ProgressTick();
    events_.pump();
    // The events may have closed the window, which let go of the image.
    return !stopRequested();
}
