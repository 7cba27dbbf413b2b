// SPDX-FileCopyrightText: 2026 ZELMORA BootLoader developers
// SPDX-License-Identifier: Apache-2.0

#include "DeviceRunner.h"

#include "OpenRefusal.h"

// Passes each call on to one shared session. requestInfo() and run() work through their own copy
// of the pointer, so adopt() or end() may replace or clear session_ without destroying the session
// under them. The mutex is not held while an operation runs, so a cancel can get in.
DeviceRunner::DeviceRunner(std::chrono::milliseconds replyTimeout) : replyTimeout_(replyTimeout)
{
}

DeviceRunner::~DeviceRunner()
{
    end();
}

OperationResult DeviceRunner::adopt(HidDevice& device)
{
    auto session = std::make_shared<DeviceSession>(device, replyTimeout_);
    if (const std::optional<SystemError> failure = session->open())
        return refusalOf(*failure);
    std::lock_guard lock(mutex_);
    // Flags and session_ are handled under one lock: a cancel that came earlier is seen here, a
    // later one finds the new session. Otherwise one falling in between would be lost.
    if (cancel_)
        session->requestCancel();
    if (terminating_)
        session->terminate();
    session_ = std::move(session);
    return {};
}

OperationResult DeviceRunner::requestInfo()
{
    // Keeps its session if another is adopted during the wait (a window's events run in it).
    const std::shared_ptr<DeviceSession> session = session_;
    if (!session) {
        OperationResult result;
        result.outcome = Outcome::Released;
        return result;
    }
    return session->attach();
}

void DeviceRunner::release()
{
    if (session_)
        session_->release();
}

void DeviceRunner::end()
{
    std::shared_ptr<DeviceSession> session;
    {
        // Only the pointer is taken under the lock; release() runs outside it, so requestCancel()
        // and terminate() need not wait for it.
        std::lock_guard lock(mutex_);
        session = std::move(session_);
    }
    if (session)
        session->release();
}

bool DeviceRunner::attached() const
{
    return session_ && session_->attached();
}

OperationResult DeviceRunner::run(Job job, ImageBytes image, ProgressObserver& progress)
{
    const std::shared_ptr<DeviceSession> session = session_;
    if (!session) {
        OperationResult result;
        result.outcome = Outcome::Released;
        return result;
    }
    // A null image gives an empty span. The span owns nothing: the by-value `image` keeps the
    // bytes alive until the return.
    const std::span<const std::uint8_t> bytes =
        image ? std::span<const std::uint8_t>(*image) : std::span<const std::uint8_t>();
    switch (job) {
    case Job::Erase:
        return session->erase(progress);
    case Job::Program:
        return session->program(bytes, progress);
    case Job::Verify:
        return session->verify(bytes, progress);
    case Job::ReadOut:
        break;
    }
    return session->readOut(progress);
}

void DeviceRunner::requestCancel()
{
    std::lock_guard lock(mutex_);
    // Set even without a session, for adopt() to pass on.
    cancel_ = true;
    if (session_)
        session_->requestCancel();
}

void DeviceRunner::terminate()
{
    std::lock_guard lock(mutex_);
    terminating_ = true;
    if (session_)
        session_->terminate();
}
