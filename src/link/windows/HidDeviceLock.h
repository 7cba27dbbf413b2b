// SPDX-FileCopyrightText: 2026 ZELMORA BootLoader developers
// SPDX-License-Identifier: Apache-2.0

#pragma once
// The lock our own programs take on a device before they drive it, as the advisory lock on a
// hidraw node on Linux: the device stays open shared for everyone else, but among programs
// that ask for this lock only one sends commands. Two would interleave their commands and
// each take the other's replies.
//
// A named semaphore of one per device path, not a mutex: a mutex belongs to the thread that
// took it and lets that thread take it again, while a device is opened on one thread, closed
// on whichever lets it go, and must be refused to a second open in the same program too. The
// system closes a program's handles when it ends, so a program that dies lets go with them.

#include <QString>

#include <optional>
#include <utility>

class HidDeviceLock
{
public:
    enum class Outcome
    {
        Taken,
        Held,
        Unavailable
    };

    // Tries once, without waiting. Held: another open holds the device (this program or
    // another). Unavailable: the system gave no lock to take (the device is then used without).
    static std::pair<Outcome, std::optional<HidDeviceLock>> take(const QString& devicePath);

    // The lock's name for a device path: the same for every spelling Windows gives the path.
    static QString nameFor(const QString& devicePath);

    HidDeviceLock(HidDeviceLock&& other) noexcept;
    HidDeviceLock& operator=(HidDeviceLock&&) = delete;
    ~HidDeviceLock();

private:
    explicit HidDeviceLock(void* semaphore) : semaphore_(semaphore) {}
    void* semaphore_;
};
