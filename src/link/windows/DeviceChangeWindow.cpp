// SPDX-FileCopyrightText: 2026 ZELMORA BootLoader developers
// SPDX-License-Identifier: Apache-2.0

#include "DeviceChangeWindow.h"

#include <windows.h>

#include <dbt.h>
// hid.dll's headers need the usage types first, and declare its functions without C
// linkage.
extern "C" {
#include <hidusage.h>

#include <hidsdi.h>
}

namespace {

constexpr wchar_t kWindowClass[] = L"ZelmoraBootLoaderDeviceChanges";

// The window's user data is the notice's receiver.
LRESULT CALLBACK windowProcedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    if (message == WM_DEVICECHANGE &&
        (wParam == DBT_DEVICEARRIVAL || wParam == DBT_DEVICEREMOVECOMPLETE)) {
        // Device-change messages for other kinds of device share this header, so its type is
        // checked before the callback runs. The user data is null until the constructor has set it
        // and again once the destructor has cleared it.
        const auto* header = reinterpret_cast<const DEV_BROADCAST_HDR*>(lParam);
        auto* changed =
            reinterpret_cast<std::function<void()>*>(GetWindowLongPtrW(window, GWLP_USERDATA));
        if (changed && header && header->dbch_devicetype == DBT_DEVTYP_DEVICEINTERFACE)
            (*changed)();
        return TRUE;
    }
    return DefWindowProcW(window, message, wParam, lParam);
}

} // namespace

// The window keeps the address of `changed_`, so this object must stay where it is while the
// window exists. A step that fails ends the setup early without an exception, and no notices
// arrive.
DeviceChangeWindow::DeviceChangeWindow(std::function<void()> changed) : changed_(std::move(changed))
{
    const HINSTANCE instance = GetModuleHandleW(nullptr);
    WNDCLASSEXW windowClass{};
    windowClass.cbSize = sizeof windowClass;
    windowClass.lpfnWndProc = windowProcedure;
    windowClass.hInstance = instance;
    windowClass.lpszClassName = kWindowClass;
    // A second backend in the same program finds the class registered already.
    if (!RegisterClassExW(&windowClass) && GetLastError() != ERROR_CLASS_ALREADY_EXISTS)
        return;
    // A message-only window is never shown and gets no broadcasts, which is why the registration
    // below is needed. Its messages arrive on the thread that creates it, so that thread has to
    // run a message loop.
    const HWND window = CreateWindowExW(0, kWindowClass, L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr,
                                        instance, nullptr);
    if (!window)
        return;
    window_ = window;
    SetWindowLongPtrW(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(&changed_));

    // Narrows the notices to device interfaces of the HID class.
    DEV_BROADCAST_DEVICEINTERFACE_W filter{};
    filter.dbcc_size = sizeof filter;
    filter.dbcc_devicetype = DBT_DEVTYP_DEVICEINTERFACE;
    HidD_GetHidGuid(&filter.dbcc_classguid);
    registration_ = RegisterDeviceNotificationW(window, &filter, DEVICE_NOTIFY_WINDOW_HANDLE);
}

// Undoes the setup in reverse: notices stop before their target window goes. It must run on the
// thread that created the window, since DestroyWindow fails on another. The window class stays
// registered for other instances.
DeviceChangeWindow::~DeviceChangeWindow()
{
    if (registration_)
        UnregisterDeviceNotification(registration_);
    if (window_) {
        // Cleared first, so that a message handled during DestroyWindow finds no callback to run.
        SetWindowLongPtrW(static_cast<HWND>(window_), GWLP_USERDATA, 0);
        DestroyWindow(static_cast<HWND>(window_));
    }
}
