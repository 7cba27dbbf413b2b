#pragma once
// One HID device as the controller lists it. The controller owns it; the program reserves
// it, opens it, installs a data handler (which starts the read thread) and releases it.

#include "HidBackend.h"

#include <QObject>

#include <condition_variable>
#include <functional>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

class HidDevice : public QObject
{
    Q_OBJECT
public:
    // Runs on the main thread for every input report: report ID, then the payload.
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
    bool isOpen() const { return connection_ != nullptr; }
    ReportLengths caps() const;
    bool setNumInputBuffers(int count);
    // Writes one output report; returns 0 or the system's error code.
    int write(std::span<const std::uint8_t> report);
    // Installs the handler and starts the read thread.
    void setDataHandler(DataHandler handler);
    // Stops the read thread and closes the handles.
    void close();

    bool isPresent() const { return present_; }
    bool isReserved() const { return reserved_; }

private:
    friend class HidCtl;
    void readLoop(std::stop_token stop);
    void deliverPending();
    void stopReading();

    HidBackend& backend_;
    HidDeviceInfo info_;
    std::unique_ptr<HidConnection> connection_;
    DataHandler handler_;
    bool present_ = true;
    bool reserved_ = false;

    // Hand-off from the read thread: one report at a time, the thread waits until the
    // handler has run on the main thread (or until it is told to stop). A plain condition
    // variable: its notify takes no lock of its own, so the woken thread runs on at once.
    std::mutex mutex_;
    std::condition_variable handed_;
    std::vector<std::uint8_t> pending_;
    bool hasPending_ = false;
    std::jthread reader_;
};
