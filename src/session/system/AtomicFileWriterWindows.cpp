// SPDX-FileCopyrightText: 2026 ZELMORA BootLoader developers
// SPDX-License-Identifier: Apache-2.0

// A whole file or nothing, on Windows: the bytes go to a new file in the same folder, are
// flushed with FlushFileBuffers, and the file then takes its name with MoveFileExW, which with
// MOVEFILE_WRITE_THROUGH returns only once the rename is on the disk. Without
// MOVEFILE_REPLACE_EXISTING the move fails when the name is taken, so an existing file is
// never replaced unless asked to, even when it appears meanwhile.

#include "AtomicFileWriter.h"

#include "WindowsError.h"

#include <QDir>
#include <QFileInfo>
#include <QRandomGenerator>

#include <cerrno>
#include <string>

#include <windows.h>

namespace {

std::wstring nativePath(const QString& path)
{
    return QDir::toNativeSeparators(path).toStdWString();
}

int lastError()
{
    return windowsErrorToErrno(::GetLastError());
}

int writeAll(HANDLE file, std::span<const std::uint8_t> bytes)
{
    while (!bytes.empty()) {
        const DWORD chunk = DWORD(std::min<std::size_t>(bytes.size(), 1u << 30));
        DWORD written = 0;
        if (!::WriteFile(file, bytes.data(), chunk, &written, nullptr))
            return lastError();
        if (written == 0)
            return ENOSPC;
        bytes = bytes.subspan(written);
    }
    return 0;
}

// A new file of a name nobody else has, in `folder`; its name in `temp`.
HANDLE createTemporary(const QString& folder, const QString& fileName, std::wstring& temp)
{
    for (int attempt = 0;; ++attempt) {
        const QString name = QStringLiteral("%1/.%2.%3")
                                 .arg(folder, fileName)
                                 .arg(QRandomGenerator::global()->generate(), 8, 16, QChar(u'0'));
        temp = nativePath(name);
        const HANDLE file = ::CreateFileW(temp.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                                          FILE_ATTRIBUTE_NORMAL, nullptr);
        if (file != INVALID_HANDLE_VALUE || ::GetLastError() != ERROR_FILE_EXISTS || attempt > 100)
            return file;
    }
}

} // namespace

bool pathTaken(const QString& path)
{
    // A link's own attributes, not its target's: a dangling link still takes the name.
    return ::GetFileAttributesW(nativePath(path).c_str()) != INVALID_FILE_ATTRIBUTES;
}

int cannotWriteFile(const QString& path)
{
    const DWORD attributes = ::GetFileAttributesW(nativePath(path).c_str());
    if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY))
        return EISDIR;
    const QString folder = QFileInfo(path).absolutePath();
    const DWORD folderAttributes = ::GetFileAttributesW(nativePath(folder).c_str());
    if (folderAttributes == INVALID_FILE_ATTRIBUTES)
        return lastError();
    if (!(folderAttributes & FILE_ATTRIBUTE_DIRECTORY))
        return ENOTDIR;
    // Whether a file may be made there is the folder's access list's to say, which only
    // trying tells: a file nobody sees, gone again when it is closed.
    std::wstring probe;
    const HANDLE file = createTemporary(folder, QFileInfo(path).fileName(), probe);
    if (file == INVALID_HANDLE_VALUE)
        return lastError();
    ::CloseHandle(file);
    ::DeleteFileW(probe.c_str());
    return 0;
}

FileWriteResult writeFileAtomically(const QString& path, std::span<const std::uint8_t> bytes,
                                    bool replace)
{
    if (!replace && pathTaken(path))
        return {FileWriteResult::Status::Exists, EEXIST};

    const QFileInfo info(path);
    std::wstring temp;
    const HANDLE file = createTemporary(info.absolutePath(), info.fileName(), temp);
    if (file == INVALID_HANDLE_VALUE)
        return {FileWriteResult::Status::Failed, lastError()};

    int error = writeAll(file, bytes);
    if (error == 0 && !::FlushFileBuffers(file))
        error = lastError();
    if (!::CloseHandle(file) && error == 0)
        error = lastError();
    if (error == 0) {
        const DWORD flags = MOVEFILE_WRITE_THROUGH | (replace ? MOVEFILE_REPLACE_EXISTING : 0);
        if (!::MoveFileExW(temp.c_str(), nativePath(info.absoluteFilePath()).c_str(), flags))
            error = lastError();
    }
    if (error != 0) {
        ::DeleteFileW(temp.c_str());
        if (error == EEXIST)
            return {FileWriteResult::Status::Exists, error};
        return {FileWriteResult::Status::Failed, error};
    }
    return {FileWriteResult::Status::Written, 0};
}
