// SPDX-FileCopyrightText: 2026 ZELMORA BootLoader developers
// SPDX-License-Identifier: Apache-2.0

#pragma once
// A file that records are appended to and made durable: the operating system's part of the
// station's audit log. Every append is one write at the file's end, so that records from
// several programs appending to the same file never cut into each other's lines.
//
// Error codes are the system's own, as systemErrorText() words them. One implementation file
// per operating system (DurableAppendFilePosix.cpp: O_APPEND, fsync, the folder synced for a
// new file's name).

#include <QByteArray>
#include <QString>

#include <memory>

class DurableAppendFile
{
public:
    struct Opened;
    // Opens (or creates) the file for appending, without waiting on anything (a FIFO without
    // a reader is refused, not waited for).
    static Opened open(const QString& path);

    ~DurableAppendFile();
    DurableAppendFile(const DurableAppendFile&) = delete;
    DurableAppendFile& operator=(const DurableAppendFile&) = delete;

    // This open created the file: its name is not durable until makeNameDurable().
    bool created() const;
    // The file ends in the middle of a line (a crash while a line was written, or a power cut
    // that left the end as NULs), or its end could not be read: the next record must start
    // on a fresh line.
    bool endsTorn() const;

    // One write of all the bytes at the end of the file; 0 or the system's error code. A
    // write the system cuts short leaves a torn line and reports an error.
    int append(const QByteArray& bytes);
    // Everything appended so far is on the disk; 0 or the system's error code.
    int makeDurable();
    // The file's name is on the disk too (its folder's entry); 0 or the system's error code.
    int makeNameDurable();

private:
    struct Handle; // the system's part
    explicit DurableAppendFile(std::unique_ptr<Handle> handle);
    std::unique_ptr<Handle> handle_;
};

struct DurableAppendFile::Opened
{
    enum class Refusal {
        None,
        SystemError,       // `error` says why
        NotRegularFile,    // a folder, a FIFO, a socket, a device: not a file to keep records in
        NetworkFileSystem, // appends from two machines may mix there; `fileSystem` names it
    };
    std::unique_ptr<DurableAppendFile> file; // set when refusal is None
    Refusal refusal = Refusal::SystemError;
    int error = 0;
    QString fileSystem;
};
