// SPDX-FileCopyrightText: 2026 ZELMORA BootLoader developers
// SPDX-License-Identifier: Apache-2.0

// An image file on Windows. A folder, a device (NUL, CON, a COM port) or a pipe is refused: it
// is no file of bytes. Others may go on writing the file while it is read (shared for reading
// and writing); the loader finds out when it ends early.

#include "ImageFile.h"

#include "WindowsError.h"

#include <QDir>

#include <cerrno>
#include <limits>
#include <string_view>

#include <windows.h>

namespace {

ImageLoadError openError(DWORD error)
{
    switch (error) {
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND:
    case ERROR_INVALID_NAME:
    case ERROR_BAD_NETPATH:
        return ImageLoadError::NotFound;
    case ERROR_ACCESS_DENIED:
        return ImageLoadError::AccessDenied;
    default:
        return ImageLoadError::IoError;
    }
}

std::wstring nativePath(const QString& path)
{
    return QDir::toNativeSeparators(path).toStdWString();
}

// NUL, CON, COM1 and the like name a device in every folder and with any extension; the full
// path Windows makes of such a name is the device's own (\\.\NUL).
bool namesADevice(const std::wstring& path)
{
    wchar_t full[MAX_PATH + 1] = {};
    const DWORD n = ::GetFullPathNameW(path.c_str(), MAX_PATH, full, nullptr);
    return n > 0 && n <= MAX_PATH && std::wstring_view(full, n).starts_with(L"\\\\.\\");
}

HANDLE handleOf(std::intptr_t handle)
{
    return reinterpret_cast<HANDLE>(handle);
}

} // namespace

bool ImageFile::look()
{
    const std::wstring native = nativePath(path_);
    if (namesADevice(native))
        return fail(ImageLoadError::NotRegular, EINVAL);
    WIN32_FILE_ATTRIBUTE_DATA data{};
    if (!::GetFileAttributesExW(native.c_str(), GetFileExInfoStandard, &data)) {
        const DWORD error = ::GetLastError();
        return fail(openError(error), windowsErrorToErrno(error));
    }
    if (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)
        return fail(ImageLoadError::NotRegular, EISDIR);
    if (data.dwFileAttributes & FILE_ATTRIBUTE_DEVICE)
        return fail(ImageLoadError::NotRegular, EINVAL);
    size_ = (std::uint64_t(data.nFileSizeHigh) << 32) | data.nFileSizeLow;
    return true;
}

bool ImageFile::open()
{
    const HANDLE handle =
        ::CreateFileW(nativePath(path_).c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE,
                      nullptr, OPEN_EXISTING, FILE_FLAG_SEQUENTIAL_SCAN, nullptr);
    if (handle == INVALID_HANDLE_VALUE) {
        const DWORD error = ::GetLastError();
        return fail(openError(error), windowsErrorToErrno(error));
    }
    handle_ = reinterpret_cast<std::intptr_t>(handle);
    // The name may have been swapped between the look and the open: what was opened decides.
    if (::GetFileType(handle) != FILE_TYPE_DISK)
        return fail(ImageLoadError::NotRegular, EINVAL);
    BY_HANDLE_FILE_INFORMATION info{};
    if (!::GetFileInformationByHandle(handle, &info))
        return fail(ImageLoadError::IoError, windowsErrorToErrno(::GetLastError()));
    if (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)
        return fail(ImageLoadError::NotRegular, EISDIR);
    size_ = (std::uint64_t(info.nFileSizeHigh) << 32) | info.nFileSizeLow;
    return true;
}

ImageFile::~ImageFile()
{
    if (handle_ != -1)
        ::CloseHandle(handleOf(handle_));
}

bool ImageFile::fail(ImageLoadError error, int systemError)
{
    error_ = error;
    systemError_ = systemError;
    return false;
}

std::int64_t ImageFile::read(std::span<std::uint8_t> buffer)
{
    const DWORD wanted =
        DWORD(std::min<std::size_t>(buffer.size(), std::numeric_limits<DWORD>::max()));
    DWORD got = 0;
    if (!::ReadFile(handleOf(handle_), buffer.data(), wanted, &got, nullptr)) {
        systemError_ = windowsErrorToErrno(::GetLastError());
        return -1;
    }
    return got;
}
