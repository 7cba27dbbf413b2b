// SPDX-FileCopyrightText: 2026 ZELMORA BootLoader developers
// SPDX-License-Identifier: Apache-2.0

#pragma once
// HID devices on Windows, through the system's own HID class (SetupAPI and hid.dll): listed by
// their device interfaces, opened shared for reading and writing, never exclusively, with a
// lock between our own programs (HidDeviceLock), read on a thread of each connection's own
// (WindowsHidConnection), watched through device-change notices (DeviceChangeWindow).

#include "HidBackend.h"

#include <memory>

class DeviceChangeWindow;

class WindowsHidBackend : public HidBackend
{
    Q_OBJECT
public:
    explicit WindowsHidBackend(QObject* parent = nullptr);
    ~WindowsHidBackend() override;

    std::vector<HidDeviceInfo> enumerate() override;
    OpenResult open(const QString& path) override;

    // False when the system's notices could not be registered for: devices are then found
    // only when the list is asked for again.
    bool watchesDevices() const;

private:
    void noticeCame();

    std::unique_ptr<DeviceChangeWindow> notices_;
    bool noticePending_ = false;
};
