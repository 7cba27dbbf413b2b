// SPDX-FileCopyrightText: 2026 ZELMORA BootLoader developers
// SPDX-License-Identifier: Apache-2.0

#include "WindowsError.h"

#include <cerrno>
#include <utility>

#include <windows.h>

namespace {

// Maps Windows error codes to errno values by searching a constant table from top to bottom.
// Several codes may share one errno, so the original code cannot be recovered from the result: a
// sharing violation and a lock violation both come out as EBUSY.
constexpr std::pair<unsigned long, int> kErrors[] = {
    {ERROR_ACCESS_DENIED, EACCES},
    {ERROR_SHARING_VIOLATION, EBUSY},
    {ERROR_LOCK_VIOLATION, EBUSY},
    {ERROR_BUSY, EBUSY},
    {ERROR_DEVICE_NOT_CONNECTED, ENODEV},
    {ERROR_DEV_NOT_EXIST, ENODEV},
    {ERROR_DEVICE_REMOVED, ENODEV},
    {ERROR_OPERATION_ABORTED, ENODEV}, // an I/O cancelled because the handle's device went
    {ERROR_BAD_COMMAND, ENODEV},       // what a removed HID device answers a write with
    {ERROR_GEN_FAILURE, EIO},
    {ERROR_FILE_NOT_FOUND, ENOENT},
    {ERROR_PATH_NOT_FOUND, ENOENT},
    {ERROR_INVALID_NAME, ENOENT},
    {ERROR_NOT_ENOUGH_MEMORY, ENOMEM},
    {ERROR_OUTOFMEMORY, ENOMEM},
    {ERROR_INVALID_PARAMETER, EINVAL},
    {ERROR_INVALID_USER_BUFFER, EINVAL},
    {ERROR_TIMEOUT, ETIMEDOUT},
    {ERROR_SEM_TIMEOUT, ETIMEDOUT},
    {ERROR_NOT_SUPPORTED, ENOTSUP},
    {ERROR_WRITE_PROTECT, EROFS},
    {ERROR_DISK_FULL, ENOSPC},
    {ERROR_HANDLE_DISK_FULL, ENOSPC},
    {ERROR_ALREADY_EXISTS, EEXIST},
    {ERROR_FILE_EXISTS, EEXIST},
    {ERROR_TOO_MANY_OPEN_FILES, EMFILE},
    {ERROR_INVALID_HANDLE, EBADF},
};

} // namespace

// Reads only its argument, not the thread's last error, so the caller must fetch that code before
// another system call replaces it.
int windowsErrorToErrno(unsigned long windowsCode)
{
    for (const auto& [windows, posix] : kErrors) {
        if (windows == windowsCode)
            return posix;
    }
    // Any unlisted code ends here, even 0 (ERROR_SUCCESS), so the result is never 0 and cannot
    // tell success from failure.
    return EIO;
}
