// SPDX-FileCopyrightText: 2026 ZELMORA BootLoader developers
// SPDX-License-Identifier: Apache-2.0

#include "ScriptedImageLoad.h"

#include <cerrno>

namespace {

// Makes image loaders that play a script, fail at once or report on another loader. A scripted
// load checks the size, announces the start, offers the bytes one by one and then picks its
// ending; an observer that refuses a byte stops it with an empty optional, not an error.
// watchedLoader puts a WatchingObserver between a loader and its observer, so the test's hooks run
// without changing the observer's answers.
ImageLoadResult ended(ImageLoadError error, int systemError = 0)
{
    ImageLoadResult result;
    result.error = error;
    result.systemError = systemError;
    return result;
}

class WatchingObserver final : public ImageLoadObserver
{
public:
    WatchingObserver(ImageLoadObserver& inner, const LoadWatch& watch)
        : inner_(inner), watch_(watch)
    {
    }
    void loadStarted(std::uint64_t size) override
    {
        inner_.loadStarted(size);
        if (watch_.started)
            watch_.started();
    }
    bool byteLoaded(std::uint64_t bytesDone) override
    {
        if (watch_.byte)
            watch_.byte(bytesDone);
        return inner_.byteLoaded(bytesDone);
    }

private:
    ImageLoadObserver& inner_;
    // Held by reference, so the watch must outlive the observer; in watchedLoader the lambda owns
    // it.
    const LoadWatch& watch_;
};

} // namespace

ImageFileLoader ScriptedImageLoad::loader() const
{
    // The script is copied in, so the loader outlives the temporary that imageCutShort builds.
    return [script = *this](const QString&, std::uint64_t sizeLimit,
                            ImageLoadObserver& observer) -> std::optional<ImageLoadResult> {
        if (script.size > sizeLimit)
            return ended(ImageLoadError::TooLarge);
        if (script.size == 0)
            return ended(ImageLoadError::Empty);
        observer.loadStarted(script.size);
        for (qsizetype i = 0; i < script.content.size(); ++i) {
            // The count includes the byte being offered: the first call passes 1.
            if (!observer.byteLoaded(std::uint64_t(i) + 1))
                return std::nullopt;
        }
        if (script.beforeEnding)
            script.beforeEnding();
        if (script.ending != ImageLoadError::None)
            return ended(script.ending, script.systemError);
        // With 40 of 100 bytes and no scripted error, 40 < 100 ends the load early; a scripted
        // IoError has returned before this.
        if (std::uint64_t(script.content.size()) < script.size)
            return ended(ImageLoadError::EndedEarly);
        ImageLoadResult result;
        result.bytes.assign(script.content.begin(), script.content.end());
        return result;
    };
}

ImageFileLoader imageCutShort(const QByteArray& whole, qsizetype at, bool readFails)
{
    return ScriptedImageLoad{.content = whole.left(at),
                             .size = std::uint64_t(whole.size()),
                             .ending = readFails ? ImageLoadError::IoError : ImageLoadError::None,
                             .systemError = readFails ? EIO : 0}
        .loader();
}

ImageFileLoader unopenableImage(ImageLoadError error, int systemError)
{
    return [error, systemError](const QString&, std::uint64_t, ImageLoadObserver&) {
        return std::optional<ImageLoadResult>(ended(error, systemError));
    };
}

ImageFileLoader watchedLoader(ImageFileLoader inner, LoadWatch watch)
{
    return [inner = std::move(inner), watch = std::move(watch)](
               const QString& path, std::uint64_t sizeLimit, ImageLoadObserver& observer) {
        // Lives only for this call, so the inner loader must not keep the observer.
        WatchingObserver watching(observer, watch);
        return inner(path, sizeLimit, watching);
    };
}
