// SPDX-FileCopyrightText: 2026 ZELMORA BootLoader developers
// SPDX-License-Identifier: Apache-2.0

// The audit log's file on Windows: opened for appending only (FILE_APPEND_DATA without
// FILE_WRITE_DATA, so every write goes to the end, whoever else appends), one WriteFile per
// record, FlushFileBuffers. Network drives and shares are refused, as network file systems
// are on Linux: appends from two machines there may mix or go missing.

#include "DurableAppendFile.h"

#include "WindowsError.h"

#include <QDir>
#include <QFileInfo>

#include <cerrno>
#include <string>

#include <windows.h>

namespace {

std::wstring nativePath(const QString& path)
{
    return QDir::toNativeSeparators(QFileInfo(path).absoluteFilePath()).toStdWString();
}

// The share (\\server\share) of a UNC path, empty for any other path.
QString uncShare(const QString& absolutePath)
{
    QString path = QDir::toNativeSeparators(absolutePath);
    if (path.startsWith(QLatin1String("\\\\?\\UNC\\"), Qt::CaseInsensitive))
        path = QLatin1String("\\\\") + path.mid(8);
    else if (!path.startsWith(QLatin1String("\\\\")) || path.startsWith(QLatin1String("\\\\?\\")) ||
             path.startsWith(QLatin1String("\\\\.\\")))
        return {};
    const QStringList parts = path.mid(2).split(u'\\');
    return QLatin1String("\\\\") + parts.value(0) + u'\\' + parts.value(1);
}

// What names the network place the file is on (a share, a mapped drive), empty on a local disk.
QString networkPlace(const QString& path)
{
    const QString absolute = QFileInfo(path).absoluteFilePath();
    const QString share = uncShare(absolute);
    if (!share.isEmpty())
        return share;
    wchar_t volume[MAX_PATH + 1] = {};
    if (!::GetVolumePathNameW(nativePath(absolute).c_str(), volume, MAX_PATH))
        return {};
    if (::GetDriveTypeW(volume) != DRIVE_REMOTE)
        return {};
    // "Z:\": the drive as its user knows it.
    QString drive = QString::fromWCharArray(volume);
    if (drive.endsWith(u'\\'))
        drive.chop(1);
    return drive;
}

int lastError()
{
    return windowsErrorToErrno(::GetLastError());
}

// Why a file of this name could not be opened, in the words the same mistake gets on Linux: a
// file where its folder should be is "not a directory" there, not "not found".
int openError(DWORD error, const QString& path)
{
    if (error == ERROR_PATH_NOT_FOUND) {
        const DWORD parent = ::GetFileAttributesW(nativePath(QFileInfo(path).absolutePath()).c_str());
        if (parent != INVALID_FILE_ATTRIBUTES && !(parent & FILE_ATTRIBUTE_DIRECTORY))
            return ENOTDIR;
    }
    return windowsErrorToErrno(error);
}

bool endsTorn(const std::wstring& path, LARGE_INTEGER size)
{
    if (size.QuadPart == 0)
        return false;
    const HANDLE reader =
        ::CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                      nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (reader == INVALID_HANDLE_VALUE)
        return true; // a log this user may only append to: start on a fresh line to be sure
    OVERLAPPED at{};
    const ULONGLONG last = ULONGLONG(size.QuadPart - 1);
    at.Offset = DWORD(last);
    at.OffsetHigh = DWORD(last >> 32);
    char byte = 0;
    DWORD got = 0;
    const bool read = ::ReadFile(reader, &byte, 1, &got, &at) && got == 1;
    ::CloseHandle(reader);
    return !read || byte != '\n';
}

} // namespace

struct DurableAppendFile::Handle
{
    HANDLE file = INVALID_HANDLE_VALUE;
    bool created = false;
    bool endsTorn = false;

    ~Handle()
    {
        if (file != INVALID_HANDLE_VALUE)
            ::CloseHandle(file);
    }
};

DurableAppendFile::DurableAppendFile(std::unique_ptr<Handle> handle) : handle_(std::move(handle))
{
}

DurableAppendFile::~DurableAppendFile() = default;

DurableAppendFile::Opened DurableAppendFile::open(const QString& path)
{
    Opened opened;
    auto refuse = [&](Opened::Refusal refusal, int error = 0) {
        opened.refusal = refusal;
        opened.error = error;
        return std::move(opened);
    };
    const std::wstring native = nativePath(path);
    // Found out from the name, before anything is created there.
    const QString place = networkPlace(path);
    if (!place.isEmpty()) {
        opened.fileSystem = place;
        return refuse(Opened::Refusal::NetworkFileSystem);
    }
    const DWORD attributes = ::GetFileAttributesW(native.c_str());
    if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY))
        return refuse(Opened::Refusal::SystemError, EISDIR); // as opening it says on Linux
    if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DEVICE))
        return refuse(Opened::Refusal::NotRegularFile);

    auto handle = std::make_unique<Handle>();
    // Appending only; others may read the log, and other stations append to it, meanwhile.
    handle->file = ::CreateFileW(native.c_str(), FILE_APPEND_DATA | FILE_READ_ATTRIBUTES | SYNCHRONIZE,
                                 FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_ALWAYS,
                                 FILE_ATTRIBUTE_NORMAL, nullptr);
    if (handle->file == INVALID_HANDLE_VALUE) {
        const DWORD error = ::GetLastError();
        // A pipe without a free end: not a file a record can be kept in.
        if (error == ERROR_PIPE_BUSY)
            return refuse(Opened::Refusal::NotRegularFile);
        return refuse(Opened::Refusal::SystemError, openError(error, path));
    }
    handle->created = ::GetLastError() != ERROR_ALREADY_EXISTS;
    // NUL, CON, a COM port, a pipe.
    if (::GetFileType(handle->file) != FILE_TYPE_DISK)
        return refuse(Opened::Refusal::NotRegularFile);
    LARGE_INTEGER size{};
    if (!::GetFileSizeEx(handle->file, &size))
        return refuse(Opened::Refusal::SystemError, lastError());
    handle->endsTorn = ::endsTorn(native, size);
    opened.refusal = Opened::Refusal::None;
    opened.file.reset(new DurableAppendFile(std::move(handle)));
    return opened;
}

bool DurableAppendFile::created() const
{
    return handle_->created;
}

bool DurableAppendFile::endsTorn() const
{
    return handle_->endsTorn;
}

int DurableAppendFile::append(const QByteArray& bytes)
{
    if (bytes.isEmpty())
        return 0;
    DWORD written = 0;
    if (!::WriteFile(handle_->file, bytes.constData(), DWORD(bytes.size()), &written, nullptr))
        return lastError();
    // A short write leaves a torn line; the next open steps over it.
    return written == DWORD(bytes.size()) ? 0 : ENOSPC;
}

int DurableAppendFile::makeDurable()
{
    return ::FlushFileBuffers(handle_->file) ? 0 : lastError();
}

int DurableAppendFile::makeNameDurable()
{
    // NTFS journals the new name with the file's metadata, which the file's own flush
    // writes out; a folder cannot be flushed on its own there.
    return makeDurable();
}
