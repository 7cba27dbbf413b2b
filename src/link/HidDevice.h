// SPDX-FileCopyrightText: 2026 ZELMORA BootLoader developers
// SPDX-License-Identifier: Apache-2.0

#pragma once
// One HID device as the controller lists it. The controller owns it and keeps its listing; a
// user reserves it, opens it, installs a data handler and releases it.
//
// Reports are read where they are awaited: the handler's thread watches the device's
// ready handle in its own event loop and reads each report when it comes, so a reply costs the
// waiting thread one wake-up and no other thread is involved.
//
// Thread safety: open, write, setDataHandler and close may be called from any thread, also
// at the same time: the controller closes a device on unplug while its user's thread may be
// writing to it. A write after the close fails with ENODEV.

#include "HidBackend.h"
#include "SystemError.h"

#include <QObject>

#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>

// The controller's record of a device it lists: the controller keeps it, the device shows it.
struct DeviceListing
{
    bool present = true;
    bool reserved = false;
    // Stays listed while reserved, even once gone, until the user releases it.
    bool held = false;
};

class HidDevice : public QObject
{
    Q_OBJECT
public:
    // Runs for every input report (report ID, then the payload) on the thread of the receiver
    // given with it.
    using DataHandler =
        std::function<void(HidDevice& device, std::uint8_t reportId,
                           std::span<const std::uint8_t> payload)>;

    // A device nobody lists counts as present and unreserved.
    HidDevice(HidBackend& backend, HidDeviceInfo info, const DeviceListing* listing = nullptr,
              QObject* parent = nullptr);
    ~HidDevice() override;

    const HidDeviceInfo& info() const { return info_; }
    const QString& ProductName() const { return info_.product; }
    const QString& VendorName() const { return info_.manufacturer; }
    const QString& SerialNumber() const { return info_.serial; }

    // Opens the device's handles (shared, never exclusive). Returns why it could not, if so.
    std::optional<SystemError> open();
    bool isOpen() const;
    ReportLengths caps() const;
    bool setNumInputBuffers(int count);
    // Writes one output report; returns why it failed, if it did.
    std::optional<SystemError> write(std::span<const std::uint8_t> report);
    // Installs the handler. It runs on the thread of `receiver` (this device when none is
    // given), once per report, one report at a time and in order, whenever that thread's event
    // loop runs: also when nobody waits for a reply, so a report nobody asked for is taken in
    // at once and never mistaken for the answer to a later command. `receiver` must outlive
    // the installation, which ends with the next setDataHandler or close.
    void setDataHandler(DataHandler handler, QObject* receiver = nullptr);
    // Stops the delivery and closes the handles. Once it returns, the handler is not running
    // on another thread and will not be called again.
    void close();

    bool isPresent() const { return listing_->present; }
    bool isReserved() const { return listing_->reserved; }

private:
    struct Delivery;
    // Takes the delivery over, and the connection (away from the device when closing).
    std::pair<std::shared_ptr<Delivery>, std::shared_ptr<HidConnection>> takeDelivery(bool closing);
    // Runs on the receiver's thread.
    static void startWatching(const std::shared_ptr<Delivery>& delivery);
    static void deliver(const std::shared_ptr<Delivery>& delivery);
    // Ends a delivery taken over; no lock of this device held.
    static void stopDelivery(const std::shared_ptr<Delivery>& delivery);

    HidBackend& backend_;
    const HidDeviceInfo info_;
    // Guards the two below; held only to read or swap them, never while waiting.
    mutable std::mutex mutex_;
    std::shared_ptr<HidConnection> connection_;
    std::shared_ptr<Delivery> delivery_;
    // Written by the controller, on the controller's thread.
    const DeviceListing* listing_;
};
