// SPDX-FileCopyrightText: 2026 ZELMORA BootLoader developers
// SPDX-License-Identifier: Apache-2.0

#pragma once
// An open HID device on Windows. Windows offers no handle that is signalled while a report
// waits, so a reader thread of the connection's own keeps an overlapped read pending, queues
// each report that comes and keeps a manual-reset event signalled while the queue holds one or
// the device has gone: the ready handle the device's user waits on, as on a hidraw node.
// Writes are overlapped too and wait for their own completion, from any thread.

#include "HidBackend.h"
#include "HidDeviceLock.h"

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

class WindowsHidConnection final : public HidConnection
{
public:
    // Takes over the open device handle (overlapped) and the lock, and starts reading.
    WindowsHidConnection(void* device, ReportLengths lengths, std::optional<HidDeviceLock> lock);
    ~WindowsHidConnection() override;

    ReportLengths reportLengths() const override { return lengths_; }
    bool setInputBufferCount(int count) override;
    std::optional<SystemError> write(std::span<const std::uint8_t> report) override;
    ReadResult read(std::span<std::uint8_t> buffer) override;
    ReadyHandle readyHandle() const override;

private:
    void readLoop();
    // Under the mutex: the ready event follows the queue and the device's state.
    void updateReady();

    void* device_;
    const ReportLengths lengths_;
    std::optional<HidDeviceLock> lock_;
    void* ready_; // manual-reset event: a report waits, or the device has gone
    void* stop_;  // manual-reset event: the connection is closing
    std::mutex mutex_;
    std::deque<std::vector<std::uint8_t>> reports_;
    std::optional<SystemError> gone_;
    std::thread reader_;
};
