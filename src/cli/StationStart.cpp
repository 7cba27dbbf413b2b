// SPDX-FileCopyrightText: 2026 ZELMORA BootLoader developers
// SPDX-License-Identifier: Apache-2.0

#include "StationStart.h"

#include <QCryptographicHash>

namespace {

// ImageStart has three bytes; past it the offset field allows kMaxTransfer more. A larger
// file fits no bootloader, so it is not read at all.
constexpr std::uint64_t kMaxImageSize = 0xFFFFFF + protocol::kMaxTransfer;

} // namespace

AuditLogOpener defaultAuditLogOpener()
{
    return [](const QString& path, QString* errorText) { return AuditLog::open(path, errorText); };
}

QString sha256Hex(std::span<const std::uint8_t> bytes)
{
    // QByteArrayView wraps the caller's bytes without copying them. toHex() gives lower-case
    // digits, 64 of them for SHA-256.
    return QString::fromLatin1(
        QCryptographicHash::hash(QByteArrayView(bytes.data(), qsizetype(bytes.size())),
                                 QCryptographicHash::Sha256)
            .toHex());
}

// On a refusal image.bytes is left untouched, so only a returned nullopt means there is something
// to send. After a hash mismatch image.info is already filled, but it describes the rejected file.
std::optional<RunProblem> loadStationImage(const StationOptions& options, StationImage& image)
{
    ImageLoadResult loaded = loadImageFile(options.file, kMaxImageSize);
    // The code and the file name are the same for both refusals below; each adds its own kind and
    // details.
    RunProblem problem;
    problem.code = ExitCode::ImageRefused;
    problem.files = QStringList{options.file};
    if (!loaded.ok()) {
        problem.kind = RunProblem::Kind::Image;
        problem.imageError = loaded.error;
        problem.systemError = loaded.systemError;
        return problem;
    }
    // Size and hash must be taken here, because the bytes are moved out of loaded further down.
    image.info = ImageInfo{options.file, loaded.bytes.size(), sha256Hex(loaded.bytes)};
    // An empty expectation skips the check. Case is ignored, so a hash typed in capitals matches
    // too; it is lowered for the report to look like the computed one.
    if (!options.expectSha256.isEmpty() &&
        image.info.sha256.compare(options.expectSha256, Qt::CaseInsensitive) != 0) {
        problem.kind = RunProblem::Kind::ImageSha256;
        problem.expected = options.expectSha256.toLower();
        problem.actual = image.info.sha256;
        return problem;
    }
    image.bytes = std::make_shared<const std::vector<std::uint8_t>>(std::move(loaded.bytes));
    return std::nullopt;
}

std::optional<RunProblem> openStationLog(const StationOptions& options,
                                         const AuditLogOpener& opener,
                                         std::unique_ptr<AuditLog>& log)
{
    // Having no log to open is a success: log stays as the caller passed it, so a null pointer
    // there means that nothing is recorded.
    if (options.logFile.isEmpty() || options.command == Command::List)
        return std::nullopt;
    QString why;
    log = opener(options.logFile, &why);
    // The opener signals failure by a null pointer; its text matters only then.
    if (log)
        return std::nullopt;
    RunProblem problem;
    problem.kind = RunProblem::Kind::AuditLog;
    problem.code = ExitCode::AuditLog;
    problem.files = QStringList{options.logFile};
    problem.detail = why;
    return problem;
}
