#pragma once
// One HID device as the controller lists it. The controller owns it; a user reserves it,
// opens it, installs a data handler (which starts the read thread) and releases it.
//
// Thread safety: open, write, setDataHandler and close may be called from any thread, also
// at the same time: the controller closes a device on unplug while its user's thread may be
// writing to it. A write after the close fails with ENODEV.

#include "HidBackend.h"

#include <QObject>

#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <utility>

class HidDevice : public QObject
{
    Q_OBJECT
public:
    // Runs for every input report (report ID, then the payload) on the thread of the receiver
    // given with it.
    using DataHandler =
        std::function<void(HidDevice& device, std::uint8_t reportId,
                           std::span<const std::uint8_t> payload)>;

    HidDevice(HidBackend& backend, HidDeviceInfo info, QObject* parent = nullptr);
    ~HidDevice() override;

    const HidDeviceInfo& info() const { return info_; }
    const QString& ProductName() const { return info_.product; }
    const QString& VendorName() const { return info_.manufacturer; }
    const QString& SerialNumber() const { return info_.serial; }

    // Opens the device's handles (shared, never exclusive). Returns why it could not, if so.
    std::optional<OpenFailure> open();
    bool isOpen() const;
    ReportLengths caps() const;
    bool setNumInputBuffers(int count);
    // Writes one output report; returns 0 or the system's error code.
    int write(std::span<const std::uint8_t> report);
    // Installs the handler and starts the read thread. The handler runs on the thread of
    // `receiver` (this device when none is given), which must outlive the installation: it
    // ends with the next setDataHandler or close. Each report waits in the read thread until
    // the handler has taken the one before, so reports arrive one at a time and in order.
    void setDataHandler(DataHandler handler, QObject* receiver = nullptr);
    // Stops the read thread and closes the handles. Once it returns, the handler is not
    // running on another thread and will not be called again.
    void close();

    bool isPresent() const { return present_; }
    bool isReserved() const { return reserved_; }

private:
    friend class HidCtl;
    struct Delivery;
    // What a handler installation started.
    struct Reading
    {
        std::shared_ptr<Delivery> delivery;
        std::jthread reader;
    };
    // Takes the reading over, and the connection (away from the device when closing).
    std::pair<Reading, std::shared_ptr<HidConnection>> takeReading(bool closing);
    // Stops a reading taken over; no lock of this device held.
    static void stopReading(Reading reading, const std::shared_ptr<HidConnection>& connection);
    static void readLoop(const std::shared_ptr<Delivery>& delivery,
                         const std::shared_ptr<HidConnection>& connection);
    static void deliver(Delivery& delivery);

    HidBackend& backend_;
    const HidDeviceInfo info_;
    // Guards the three below; held only to read or swap them, never while waiting.
    mutable std::mutex mutex_;
    std::shared_ptr<HidConnection> connection_;
    std::shared_ptr<Delivery> delivery_;
    std::jthread reader_;
    // The controller's bookkeeping, on the controller's thread.
    bool present_ = true;
    bool reserved_ = false;
    // Stays listed while reserved, even once gone, until the user releases it.
    bool held_ = false;
};
