// SPDX-FileCopyrightText: 2026 ZELMORA BootLoader developers
// SPDX-License-Identifier: Apache-2.0

#pragma once
// The system's notices of HID devices coming and going: a message-only window registered for
// the HID interface class's device-change notices. Its messages come through the event loop of
// the thread that made it (Qt's dispatcher hands every message of the thread on), so notices
// need no thread and no polling.

#include <functional>

class DeviceChangeWindow
{
public:
    // Calls `changed` on this thread for every HID interface that arrives or goes.
    explicit DeviceChangeWindow(std::function<void()> changed);
    ~DeviceChangeWindow();
    DeviceChangeWindow(const DeviceChangeWindow&) = delete;
    DeviceChangeWindow& operator=(const DeviceChangeWindow&) = delete;

    // False when the window or its registration could not be made: no notices then come.
    bool watching() const { return registration_ != nullptr; }

private:
    std::function<void()> changed_;
    void* window_ = nullptr;
    void* registration_ = nullptr;
};
