// SPDX-FileCopyrightText: 2026 ZELMORA BootLoader developers
// SPDX-License-Identifier: Apache-2.0

#include "HidInterfaceList.h"

#include <cstring>
#include <optional>

// The property keys are defined here, once.
#include <initguid.h>
#include <windows.h>

#include <devpkey.h>
#include <setupapi.h>

// hid.dll's headers need the usage types first, and declare its functions without C
// linkage.
extern "C" {
#include <hidusage.h>

#include <hidpi.h>
#include <hidsdi.h>
}

namespace winhid {
namespace {

// How far up the device tree a port path is looked for: the HID collection, the HID
// interface of a composite device, the USB device.
constexpr int kTreeLevels = 4;
// USB string descriptors hold at most 126 characters; hid.dll wants the size in bytes.
constexpr ULONG kStringBytes = 127 * sizeof(wchar_t);

using GetDevicePropertyW = BOOL(WINAPI*)(HDEVINFO, PSP_DEVINFO_DATA, const DEVPROPKEY*,
                                         DEVPROPTYPE*, PBYTE, DWORD, PDWORD, DWORD);

// Windows' property reader, where the system has it (Vista on; not every Wine has it).
GetDevicePropertyW devicePropertyReader()
{
    static const GetDevicePropertyW reader = [] {
        const HMODULE setupapi = GetModuleHandleW(L"setupapi.dll");
        return setupapi ? reinterpret_cast<GetDevicePropertyW>(reinterpret_cast<void*>(
                              GetProcAddress(setupapi, "SetupDiGetDevicePropertyW")))
                        : nullptr;
    }();
    return reader;
}

std::optional<std::vector<BYTE>> deviceProperty(HDEVINFO set, SP_DEVINFO_DATA& device,
                                                const DEVPROPKEY& key, DEVPROPTYPE wanted)
{
    const GetDevicePropertyW read = devicePropertyReader();
    if (!read)
        return std::nullopt;
    DEVPROPTYPE type = 0;
    DWORD size = 0;
    read(set, &device, &key, &type, nullptr, 0, &size, 0);
    if (size == 0 || type != wanted)
        return std::nullopt;
    std::vector<BYTE> value(size);
    if (!read(set, &device, &key, &type, value.data(), size, &size, 0) || type != wanted)
        return std::nullopt;
    value.resize(size);
    return value;
}

// The first string of a list of NUL-terminated UTF-16 strings (REG_MULTI_SZ or a string
// property), or the one string.
QString firstString(const std::vector<BYTE>& bytes)
{
    const auto* text = reinterpret_cast<const wchar_t*>(bytes.data());
    const std::size_t length = bytes.size() / sizeof(wchar_t);
    std::size_t end = 0;
    while (end < length && text[end] != L'\0')
        ++end;
    return QString::fromWCharArray(text, int(end));
}

QString ownLocationPath(HDEVINFO set, SP_DEVINFO_DATA& device)
{
    DWORD type = 0;
    DWORD size = 0;
    SetupDiGetDeviceRegistryPropertyW(set, &device, SPDRP_LOCATION_PATHS, &type, nullptr, 0, &size);
    if (size > 0 && GetLastError() == ERROR_INSUFFICIENT_BUFFER) {
        std::vector<BYTE> value(size);
        if (SetupDiGetDeviceRegistryPropertyW(set, &device, SPDRP_LOCATION_PATHS, &type,
                                              value.data(), size, &size) &&
            type == REG_MULTI_SZ) {
            value.resize(size);
            if (QString path = firstString(value); !path.isEmpty())
                return path;
        }
    }
    if (const auto value =
            deviceProperty(set, device, DEVPKEY_Device_LocationPaths, DEVPROP_TYPE_STRING_LIST))
        return firstString(*value);
    return {};
}

// The device's location path ("PCIROOT(0)#PCI(1400)#USBROOT(0)#USB(3)"): it names the socket,
// so it stays the same when a unit is plugged into the same one again. A HID collection
// usually has none of its own; the USB device above it has.
QString locationPath(HDEVINFO set, SP_DEVINFO_DATA device)
{
    HDEVINFO current = set;
    QString path;
    for (int level = 0; level < kTreeLevels; ++level) {
        path = ownLocationPath(current, device);
        if (!path.isEmpty())
            break;
        const auto parent =
            deviceProperty(current, device, DEVPKEY_Device_Parent, DEVPROP_TYPE_STRING);
        if (!parent)
            break;
        const QString parentId = firstString(*parent);
        if (current != set)
            SetupDiDestroyDeviceInfoList(current);
        current = SetupDiCreateDeviceInfoList(nullptr, nullptr);
        if (current == INVALID_HANDLE_VALUE)
            return {};
        device = SP_DEVINFO_DATA{};
        device.cbSize = sizeof device;
        if (!SetupDiOpenDeviceInfoW(current, reinterpret_cast<const wchar_t*>(parentId.utf16()),
                                    nullptr, 0, &device))
            break;
    }
    if (current != set)
        SetupDiDestroyDeviceInfoList(current);
    return path;
}

// When the device last arrived (Windows 8 on): a unit plugged into the same socket again
// comes back under the same interface path, but never with the same arrival time. 0 where
// the system does not say.
std::uint64_t arrivalTime(HDEVINFO set, SP_DEVINFO_DATA& device)
{
    const auto value =
        deviceProperty(set, device, DEVPKEY_Device_LastArrivalDate, DEVPROP_TYPE_FILETIME);
    if (!value || value->size() < sizeof(FILETIME))
        return 0;
    FILETIME time;
    std::memcpy(&time, value->data(), sizeof time);
    return (std::uint64_t(time.dwHighDateTime) << 32) | time.dwLowDateTime;
}

QString hidString(HANDLE device, BOOLEAN(NTAPI* get)(HANDLE, PVOID, ULONG))
{
    wchar_t text[kStringBytes / sizeof(wchar_t) + 1] = {};
    if (!get(device, text, kStringBytes))
        return {};
    return QString::fromWCharArray(text);
}

// What the device itself says: its strings and ids. Opened without asking for reading or
// writing, which Windows allows even for a device others hold (a keyboard).
void describe(HidInterface& entry)
{
    const std::wstring path = entry.info.path.toStdWString();
    const HANDLE device = CreateFileW(path.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                      OPEN_EXISTING, 0, nullptr);
    if (device == INVALID_HANDLE_VALUE)
        return;
    entry.info.manufacturer = hidString(device, HidD_GetManufacturerString);
    entry.info.product = hidString(device, HidD_GetProductString);
    entry.info.serial = hidString(device, HidD_GetSerialNumberString);
    HIDD_ATTRIBUTES attributes{};
    attributes.Size = sizeof attributes;
    if (HidD_GetAttributes(device, &attributes)) {
        entry.vendorId = attributes.VendorID;
        entry.productId = attributes.ProductID;
        entry.idsKnown = true;
    }
    CloseHandle(device);
}

} // namespace

std::vector<HidInterface> listHidInterfaces()
{
    std::vector<HidInterface> list;
    GUID hidClass;
    HidD_GetHidGuid(&hidClass);
    const HDEVINFO set =
        SetupDiGetClassDevsW(&hidClass, nullptr, nullptr, DIGCF_PRESENT | DIGCF_DEVICEINTERFACE);
    if (set == INVALID_HANDLE_VALUE)
        return list;
    for (DWORD index = 0;; ++index) {
        SP_DEVICE_INTERFACE_DATA interfaceData{};
        interfaceData.cbSize = sizeof interfaceData;
        if (!SetupDiEnumDeviceInterfaces(set, nullptr, &hidClass, index, &interfaceData))
            break; // ERROR_NO_MORE_ITEMS, or the list cannot be read further
        DWORD size = 0;
        SetupDiGetDeviceInterfaceDetailW(set, &interfaceData, nullptr, 0, &size, nullptr);
        if (size < sizeof(SP_DEVICE_INTERFACE_DETAIL_DATA_W))
            continue;
        // Kept in 8-byte units: the detail structure wants its alignment.
        std::vector<std::uint64_t> storage((size + sizeof(std::uint64_t) - 1) /
                                           sizeof(std::uint64_t));
        auto* detail = reinterpret_cast<SP_DEVICE_INTERFACE_DETAIL_DATA_W*>(storage.data());
        detail->cbSize = sizeof(SP_DEVICE_INTERFACE_DETAIL_DATA_W);
        SP_DEVINFO_DATA device{};
        device.cbSize = sizeof device;
        if (!SetupDiGetDeviceInterfaceDetailW(set, &interfaceData, detail, size, nullptr, &device))
            continue;
        HidInterface entry;
        entry.info.path = QString::fromWCharArray(detail->DevicePath);
        entry.info.port = locationPath(set, device);
        entry.info.appearance = arrivalTime(set, device);
        describe(entry);
        list.push_back(std::move(entry));
    }
    SetupDiDestroyDeviceInfoList(set);
    return list;
}

std::optional<ReportLengths> reportLengthsOf(void* device)
{
    PHIDP_PREPARSED_DATA parsed = nullptr;
    if (!HidD_GetPreparsedData(device, &parsed))
        return std::nullopt;
    HIDP_CAPS caps{};
    const bool ok = HidP_GetCaps(parsed, &caps) == HIDP_STATUS_SUCCESS;
    HidD_FreePreparsedData(parsed);
    if (!ok)
        return std::nullopt;
    return ReportLengths{caps.InputReportByteLength, caps.OutputReportByteLength};
}

} // namespace winhid
