// SPDX-FileCopyrightText: 2026 ZELMORA BootLoader developers
// SPDX-License-Identifier: Apache-2.0

#pragma once
// Writes a whole file or nothing: the bytes go to a temporary file in the same folder, are
// flushed to the disk, and only then take the file's name. A run that fails or is cut short
// leaves no half file behind, and an existing file is replaced only when asked to.
//
// Error codes are the system's own, as systemErrorText() words them. One implementation file
// per operating system (AtomicFileWriterPosix.cpp: mkstemp, fsync, a no-replace rename).

#include <QString>

#include <cstdint>
#include <span>

struct FileWriteResult
{
    enum class Status { Written, Exists, Failed };
    Status status = Status::Failed;
    int error = 0; // Failed, Exists: the system's error code
};

FileWriteResult writeFileAtomically(const QString& path, std::span<const std::uint8_t> bytes,
                                    bool replace);

// 0 when writeFileAtomically() could put a file of this name, as far as can be told before
// writing (the folder exists and is writable; the name is not a folder); otherwise the
// system's reason it could not.
int cannotWriteFile(const QString& path);

// True when something (a file, a folder, a dangling link) already has this name.
bool pathTaken(const QString& path);
