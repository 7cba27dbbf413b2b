// SPDX-FileCopyrightText: 2026 ZELMORA BootLoader developers
// SPDX-License-Identifier: Apache-2.0

#pragma once
// Windows' error codes (GetLastError) in the program's one vocabulary of system errors, errno
// codes (SystemError): everything above the system layer tells "no access", "gone" and "busy"
// apart the same way on every system. Windows builds only.

// The errno code a Windows error stands for; EIO for one without a closer match.
int windowsErrorToErrno(unsigned long windowsCode);
