// SPDX-FileCopyrightText: 2026 ZELMORA BootLoader developers
// SPDX-License-Identifier: Apache-2.0

#pragma once
// The seam between the program and the operating system's HID services. Raw bytes only:
// everything above it (controller, report delivery, exchange, attachment) is the same code for
// real hardware, the virtual bootloader, the tests, the benchmarks and the demo.

#include "ReadyHandle.h"
#include "SystemError.h"

#include <QObject>
#include <QString>

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <variant>
#include <vector>

struct HidDeviceInfo
{
    QString path; // unique while the device stays plugged in
    QString product;
    QString manufacturer;
    QString serial;
    // The USB port path (e.g. "1-1.2"): stays the same when the device is plugged into the
    // same socket again, where `path` may change. Empty where the system does not say.
    QString port;
    // Which appearance of `path` this is. A node unplugged and plugged in again between two
    // looks at the list usually comes back under the same path (the kernel hands out the
    // lowest free hidraw number); the backend tells the two apart (on Linux by the kernel's
    // number for the HID device behind the node), so that such a replug lists as a new device.
    std::uint64_t appearance = 0;

    // The same node, not unplugged since.
    bool sameNodeAs(const HidDeviceInfo& other) const
    {
        return path == other.path && appearance == other.appearance;
    }
};

// Report lengths in bytes, report ID byte included (65 for the bootloader).
struct ReportLengths
{
    std::uint16_t input = 0;
    std::uint16_t output = 0;
    friend bool operator==(const ReportLengths&, const ReportLengths&) = default;
};

// What a read found: a report (`size` bytes stored, report ID byte first), nothing waiting
// (size 0), or the device gone (`error`: nothing more will come).
struct ReadResult
{
    std::size_t size = 0;
    std::optional<SystemError> error;

    bool gone() const { return error.has_value(); }
};

// An open device. Its user waits for input in its own thread's event loop, watching
// readyHandle(), and reads there; writes may come from any thread.
class HidConnection
{
public:
    virtual ~HidConnection() = default;
    virtual ReportLengths reportLengths() const = 0;
    // Returns false where the backend has no such setting.
    virtual bool setInputBufferCount(int count) = 0;
    // Writes one output report (byte 0 = report ID); nothing, or why it failed.
    virtual std::optional<SystemError> write(std::span<const std::uint8_t> report) = 0;
    // Reads one waiting input report (byte 0 = report ID, then the payload) without waiting:
    // the device's user reads once readyHandle() has said it is ready.
    virtual ReadResult read(std::span<std::uint8_t> buffer) = 0;
    // Ready while a report waits to be read, or once the device has gone; valid for the
    // connection's life. The device's user reads where it waits, with no thread between.
    virtual ReadyHandle readyHandle() const = 0;
};

// An open connection, or why the device could not be opened (in use: SystemError::inUse()).
using OpenResult = std::variant<std::unique_ptr<HidConnection>, SystemError>;

class HidBackend : public QObject
{
    Q_OBJECT
public:
    using QObject::QObject;
    virtual std::vector<HidDeviceInfo> enumerate() = 0;
    virtual OpenResult open(const QString& path) = 0;

signals:
    // The set of device nodes may have changed; always delivered on the main thread.
    void devicesChanged();
};
