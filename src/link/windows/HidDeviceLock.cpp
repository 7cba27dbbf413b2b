// SPDX-FileCopyrightText: 2026 ZELMORA BootLoader developers
// SPDX-License-Identifier: Apache-2.0

#include "HidDeviceLock.h"

#include <QCryptographicHash>

#include <utility>

#include <windows.h>

QString HidDeviceLock::nameFor(const QString& devicePath)
{
    // Device paths differ in case between the system's answers, and a name may hold no
    // backslash after its namespace; a digest also keeps it short. Global: a station running
    // as a service and a window at the desk see the same lock.
    const QByteArray digest =
        QCryptographicHash::hash(devicePath.toLower().toUtf8(), QCryptographicHash::Sha256).toHex();
    return QStringLiteral("Global\\zelmora-bootloader-device-") + QString::fromLatin1(digest);
}

std::pair<HidDeviceLock::Outcome, std::optional<HidDeviceLock>>
HidDeviceLock::take(const QString& devicePath)
{
    const std::wstring name = nameFor(devicePath).toStdWString();
    HANDLE semaphore = CreateSemaphoreW(nullptr, 1, 1, name.c_str());
    if (!semaphore)
        return {Outcome::Unavailable, std::nullopt};
    switch (WaitForSingleObject(semaphore, 0)) {
    case WAIT_OBJECT_0:
        return {Outcome::Taken, HidDeviceLock(semaphore)};
    case WAIT_TIMEOUT:
        CloseHandle(semaphore);
        return {Outcome::Held, std::nullopt};
    default:
        CloseHandle(semaphore);
        return {Outcome::Unavailable, std::nullopt};
    }
}

HidDeviceLock::HidDeviceLock(HidDeviceLock&& other) noexcept
    : semaphore_(std::exchange(other.semaphore_, nullptr))
{
}

HidDeviceLock::~HidDeviceLock()
{
    if (!semaphore_)
        return;
    ReleaseSemaphore(semaphore_, 1, nullptr);
    CloseHandle(semaphore_);
}
