// SPDX-FileCopyrightText: 2026 ZELMORA BootLoader developers
// SPDX-License-Identifier: Apache-2.0

#include "WindowsHidBackend.h"

#include "DeviceChangeWindow.h"
#include "HidDeviceLock.h"
#include "HidInterfaceList.h"
#include "WindowsError.h"
#include "WindowsHidConnection.h"

#include <QMetaObject>

#include <cerrno>
#include <utility>

#include <windows.h>

WindowsHidBackend::WindowsHidBackend(QObject* parent)
    : HidBackend(parent), notices_(std::make_unique<DeviceChangeWindow>([this] { noticeCame(); }))
{
}

WindowsHidBackend::~WindowsHidBackend() = default;

bool WindowsHidBackend::watchesDevices() const
{
    return notices_->watching();
}

void WindowsHidBackend::noticeCame()
{
    // A device with several collections sends a notice for each: they become one, delivered
    // through the event loop like every other notice, never from inside the system's call.
    if (std::exchange(noticePending_, true))
        return;
    QMetaObject::invokeMethod(
        this,
        [this] {
            noticePending_ = false;
            emit devicesChanged();
        },
        Qt::QueuedConnection);
}

std::vector<HidDeviceInfo> WindowsHidBackend::enumerate()
{
    std::vector<HidDeviceInfo> devices;
    for (winhid::HidInterface& entry : winhid::listHidInterfaces())
        devices.push_back(std::move(entry.info));
    return devices;
}

OpenResult WindowsHidBackend::open(const QString& path)
{
    const std::wstring name = path.toStdWString();
    // Shared both ways, as the window's attachment rules want: other programs may keep the
    // device open, and our own programs keep out of each other's way through the lock.
    const HANDLE device =
        CreateFileW(name.c_str(), GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                    nullptr, OPEN_EXISTING, FILE_FLAG_OVERLAPPED, nullptr);
    if (device == INVALID_HANDLE_VALUE)
        return SystemError{windowsErrorToErrno(GetLastError()), SystemError::Action::Open};
    const std::optional<ReportLengths> lengths = winhid::reportLengthsOf(device);
    if (!lengths) {
        CloseHandle(device);
        return SystemError{EIO, SystemError::Action::Describe};
    }
    auto [outcome, lock] = HidDeviceLock::take(path);
    if (outcome == HidDeviceLock::Outcome::Held) {
        CloseHandle(device);
        return SystemError{EWOULDBLOCK, SystemError::Action::Claim};
    }
    // Without a lock to take only the coordination is lost, not the device (as on Linux).
    return std::unique_ptr<HidConnection>(
        std::make_unique<WindowsHidConnection>(device, *lengths, std::move(lock)));
}
