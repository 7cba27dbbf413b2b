// SPDX-FileCopyrightText: 2026 ZELMORA BootLoader developers
// SPDX-License-Identifier: Apache-2.0

#include "WindowsHidConnection.h"

#include "WindowsError.h"

#include <algorithm>

#include <windows.h>

// hid.dll's headers need the usage types first, and declare its functions without C
// linkage.
extern "C" {
#include <hidusage.h>

#include <hidsdi.h>
}

namespace {

// Reports kept for a user who does not read: as many as the HID driver's own ring holds by
// default and then some. When it is full the oldest goes, as in that ring.
constexpr std::size_t kQueueLimit = 256;
// How long a write may wait for the device to take its report. A device that takes none for
// this long is stuck; the exchange's own timeout is the same.
constexpr DWORD kWriteTimeoutMs = 5000;

SystemError errorOf(DWORD code, SystemError::Action action)
{
    return SystemError{windowsErrorToErrno(code), action};
}

// An event of its own for one overlapped operation.
class OverlappedEvent
{
public:
    OverlappedEvent() : overlapped_{}
    {
        overlapped_.hEvent = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    }
    ~OverlappedEvent()
    {
        if (overlapped_.hEvent)
            CloseHandle(overlapped_.hEvent);
    }
    OverlappedEvent(const OverlappedEvent&) = delete;
    OverlappedEvent& operator=(const OverlappedEvent&) = delete;
    bool ok() const { return overlapped_.hEvent != nullptr; }
    OVERLAPPED* get() { return &overlapped_; }

private:
    OVERLAPPED overlapped_;
};

} // namespace

WindowsHidConnection::WindowsHidConnection(void* device, ReportLengths lengths,
                                           std::optional<HidDeviceLock> lock)
    : device_(device), lengths_(lengths), lock_(std::move(lock)),
      ready_(CreateEventW(nullptr, TRUE, FALSE, nullptr)),
      stop_(CreateEventW(nullptr, TRUE, FALSE, nullptr))
{
    if (!ready_ || !stop_) {
        // Nothing can be read without them: the device counts as gone at once.
        gone_ = errorOf(GetLastError(), SystemError::Action::Read);
        if (ready_)
            SetEvent(ready_);
        return;
    }
    reader_ = std::thread([this] { readLoop(); });
}

WindowsHidConnection::~WindowsHidConnection()
{
    if (reader_.joinable()) {
        SetEvent(stop_);
        reader_.join();
    }
    CloseHandle(device_);
    if (stop_)
        CloseHandle(stop_);
    if (ready_)
        CloseHandle(ready_);
}

bool WindowsHidConnection::setInputBufferCount(int count)
{
    return count > 0 && HidD_SetNumInputBuffers(device_, ULONG(count));
}

std::optional<SystemError> WindowsHidConnection::write(std::span<const std::uint8_t> report)
{
    // Windows takes output reports only at their full length, report ID first.
    std::vector<std::uint8_t> whole(std::max<std::size_t>(lengths_.output, report.size()), 0);
    std::copy(report.begin(), report.end(), whole.begin());
    OverlappedEvent operation;
    if (!operation.ok())
        return errorOf(GetLastError(), SystemError::Action::Write);
    DWORD written = 0;
    if (!WriteFile(device_, whole.data(), DWORD(whole.size()), nullptr, operation.get())) {
        const DWORD error = GetLastError();
        if (error != ERROR_IO_PENDING)
            return errorOf(error, SystemError::Action::Write);
        if (WaitForSingleObject(operation.get()->hEvent, kWriteTimeoutMs) != WAIT_OBJECT_0) {
            // The operation must be over before its buffer and event go.
            CancelIoEx(device_, operation.get());
            GetOverlappedResult(device_, operation.get(), &written, TRUE);
            return SystemError{ETIMEDOUT, SystemError::Action::Write};
        }
    }
    if (!GetOverlappedResult(device_, operation.get(), &written, FALSE))
        return errorOf(GetLastError(), SystemError::Action::Write);
    // A report goes out whole or not at all as far as the device is concerned.
    if (written != whole.size())
        return SystemError{EIO, SystemError::Action::Write};
    return std::nullopt;
}

ReadResult WindowsHidConnection::read(std::span<std::uint8_t> buffer)
{
    std::lock_guard lock(mutex_);
    // What came before the device went is still read first, as from a hidraw node's queue.
    if (!reports_.empty()) {
        const std::vector<std::uint8_t> report = std::move(reports_.front());
        reports_.pop_front();
        updateReady();
        const std::size_t n = std::min(report.size(), buffer.size());
        std::copy_n(report.begin(), n, buffer.begin());
        return {n, std::nullopt};
    }
    if (gone_)
        return {0, gone_};
    return {};
}

ReadyHandle WindowsHidConnection::readyHandle() const
{
    return {reinterpret_cast<std::intptr_t>(ready_)};
}

void WindowsHidConnection::updateReady()
{
    if (!reports_.empty() || gone_)
        SetEvent(ready_);
    else
        ResetEvent(ready_);
}

void WindowsHidConnection::readLoop()
{
    std::vector<std::uint8_t> buffer(std::max<std::size_t>(lengths_.input, 1));
    OverlappedEvent operation;
    std::optional<SystemError> failure;
    if (!operation.ok())
        failure = errorOf(GetLastError(), SystemError::Action::Read);
    while (!failure) {
        // Reads that complete at once never wait below, so closing is looked at here too.
        if (WaitForSingleObject(stop_, 0) == WAIT_OBJECT_0)
            return;
        ResetEvent(operation.get()->hEvent);
        DWORD got = 0;
        if (!ReadFile(device_, buffer.data(), DWORD(buffer.size()), nullptr, operation.get())) {
            const DWORD error = GetLastError();
            if (error != ERROR_IO_PENDING) {
                failure = errorOf(error, SystemError::Action::Read);
                break;
            }
            const HANDLE waits[] = {operation.get()->hEvent, stop_};
            if (WaitForMultipleObjects(2, waits, FALSE, INFINITE) != WAIT_OBJECT_0) {
                // Closing: the read must be over before its buffer goes.
                CancelIoEx(device_, operation.get());
                GetOverlappedResult(device_, operation.get(), &got, TRUE);
                return;
            }
        }
        if (!GetOverlappedResult(device_, operation.get(), &got, FALSE)) {
            failure = errorOf(GetLastError(), SystemError::Action::Read);
            break;
        }
        if (got == 0)
            continue;
        std::lock_guard lock(mutex_);
        if (reports_.size() >= kQueueLimit)
            reports_.pop_front();
        reports_.emplace_back(buffer.begin(), buffer.begin() + got);
        updateReady();
    }
    // A device that has gone answers every read so: nothing more will come.
    std::lock_guard lock(mutex_);
    gone_ = failure;
    updateReady();
}
