#include "ImageLoader.h"

#include "ApplicationError.h"

#include <QFileInfo>

namespace {
const QString kDone = QStringLiteral("Zakończono.");
constexpr std::size_t kReadBlock = 64 * 1024;
} // namespace

ImageLoader::ImageLoader(OpenDialog& dialog, Dialogs& dialogs, StatusLog& log,
                         ProgressPacer& progress, EventPump& events, ImageFileOpener opener,
                         std::function<bool()> stopRequested)
    : dialog_(dialog), dialogs_(dialogs), log_(log), progress_(progress), events_(events),
      opener_(std::move(opener)), stopRequested_(std::move(stopRequested))
{
}

void ImageLoader::applyDialogSettings()
{
    OpenDialogSettings& s = dialog_.settings;
    s.title = QStringLiteral("Wybierz plik do zaprogramowania");
    s.defaultExt = QStringLiteral("*.upg");
    s.filter = QStringLiteral("Pliki programu (*.upg)|*.upg|Wszystkie pliki (*.*)|*.*");
    s.filterIndex = 1;
    // Start where the file chosen last in this run was.
    s.initialDir = dialog_.FileName.isEmpty() ? QString()
                                              : QFileInfo(dialog_.FileName).absolutePath();
}

LoadResult ImageLoader::LoadImage(std::vector<std::uint8_t>& ImageData,
                                  std::optional<std::uint64_t> sizeLimit)
{
    applyDialogSettings();
    if (!dialog_.Execute())
        return LoadResult::Cancelled;
    if (dialog_.settings.filterIndex != 1)
        return LoadResult::Done;

    const std::unique_ptr<ImageFile> file = opener_(dialog_.FileName);
    const std::uint64_t size = file->size();
    if (sizeLimit && size > *sizeLimit)
        return LoadResult::TooLarge;

    if (size > 0) {
        progress_.ProgressStart(size, ProgressUnit::Byte);
        log_.append(QStringLiteral("Wczytywanie pliku...        "));
        ImageData.reserve(ImageData.size() + size);
        std::vector<std::uint8_t> block(std::min<std::uint64_t>(size, kReadBlock));
        std::uint64_t left = size;
        try {
            while (left > 0) {
                const std::size_t n =
                    file->read(std::span(block).first(std::min<std::uint64_t>(left, block.size())));
                if (n == 0)
                    throw ApplicationError(QStringLiteral("Read beyond end of file"));
                for (std::size_t i = 0; i < n; ++i) {
                    ImageData.push_back(block[i]);
                    progress_.ProgressTick();
                    events_.pump();
                    // The events may have closed the window, which let go of the image.
                    if (stopRequested_ && stopRequested_())
                        return LoadResult::Stopped;
                }
                left -= n;
            }
        } catch (const ApplicationError&) {
            // The step still ends in the log before the error is reported; the bar goes back
            // to its start, as after any run that did not finish, so it does not read as a
            // part done.
            log_.completeLast(kDone);
            progress_.ProgressReset();
            throw;
        }
    } else {
        dialogs_.messageBox(QStringLiteral("Brak pliku lub plik jest pusty."),
                            QStringLiteral("Błąd"), Dialogs::Icon::Error);
        // The window may have been closed while the message was up.
        if (stopRequested_ && stopRequested_())
            return LoadResult::Stopped;
    }
    log_.completeLast(kDone);
    return LoadResult::Done;
}
