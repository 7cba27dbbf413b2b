// SPDX-FileCopyrightText: 2026 ZELMORA BootLoader developers
// SPDX-License-Identifier: Apache-2.0

#include "ImageLoad.h"

#include "ImageFile.h"

namespace {

// Loads a file into memory under a size limit, optionally telling an observer of each byte. Both
// public functions share load(), which judges the size before and after opening, then reads blocks
// until the end. Failures come back as a result with an error; an empty optional means only that
// the observer stopped the load.
constexpr std::size_t kReadBlock = 64 * 1024;

ImageLoadResult failure(ImageLoadError error, int systemError = 0)
{
    ImageLoadResult result;
    result.error = error;
    result.systemError = systemError;
    return result;
}

// What the size says, as the loader's verdict: empty while the file may still be read.
std::optional<ImageLoadResult> sizeRefusal(std::uint64_t size, std::uint64_t sizeLimit)
{
    if (size > sizeLimit)
        return failure(ImageLoadError::TooLarge);
    if (size == 0)
        return failure(ImageLoadError::Empty);
    return std::nullopt;
}

std::optional<ImageLoadResult> load(const QString& path, std::uint64_t sizeLimit,
                                    ImageLoadObserver* observer)
{
    ImageFile file(path);
    if (!file.look())
        return failure(file.error(), file.systemError());
    if (auto refused = sizeRefusal(file.size(), sizeLimit))
        return refused;
    if (!file.open())
        return failure(file.error(), file.systemError());
    // The file can change between look() and open(), so its size is judged again before
    // loadStarted() announces it.
    if (auto refused = sizeRefusal(file.size(), sizeLimit))
        return refused;

    const std::uint64_t size = file.size();
    if (observer)
        observer->loadStarted(size);
    ImageLoadResult result;
    result.bytes.reserve(size);
    // Never empty, as size 0 was refused above. A 100-byte file gets a 100-byte block; bytes added
    // since opening arrive in further passes.
    std::vector<std::uint8_t> block(std::min<std::uint64_t>(size, kReadBlock));
    for (;;) {
        const std::int64_t n = file.read(block);
        if (n < 0)
            return failure(ImageLoadError::IoError, file.systemError());
        if (n == 0)
            break;
        // Checked before appending: with a limit of 100 and 90 bytes held, a block of 20 is
        // dropped whole.
        if (result.bytes.size() + std::size_t(n) > sizeLimit)
            return failure(ImageLoadError::TooLarge);
        const std::size_t before = result.bytes.size();
        result.bytes.insert(result.bytes.end(), block.begin(), block.begin() + n);
        if (observer) {
            for (std::size_t i = 1; i <= std::size_t(n); ++i) {
                if (!observer->byteLoaded(before + i))
                    return std::nullopt;
            }
        }
    }
    // Bytes the file had when it was opened are gone: what was read is no whole image.
    if (result.bytes.size() < size)
        return failure(ImageLoadError::EndedEarly);
    return result;
}

} // namespace

ImageLoadResult loadImageFile(const QString& path, std::uint64_t sizeLimit)
{
    // Without an observer load() never returns an empty optional, so there is always a result to
    // dereference.
    return *load(path, sizeLimit, nullptr);
}

std::optional<ImageLoadResult> loadImageFile(const QString& path, std::uint64_t sizeLimit,
                                             ImageLoadObserver& observer)
{
    return load(path, sizeLimit, &observer);
}
