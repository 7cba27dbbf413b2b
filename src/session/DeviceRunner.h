// SPDX-FileCopyrightText: 2026 ZELMORA BootLoader developers
// SPDX-License-Identifier: Apache-2.0

#pragma once
// The one device runner under every front end: one session at a time and the mechanism
// around it. It adopts a device (opens it in a session of its own, or says why it could not,
// as a refusal), asks it for its values, runs operations on it with their inputs and returns
// their results, lets it go, and can be cancelled from any thread.
//
// Which device to adopt and when to let it go is each front end's rule; where the runner runs
// is its choice too: the window keeps one on the main thread, the station one per device, each
// on a thread of its own. A runner is used from the thread its session lives on, except for
// requestCancel() and terminate(). The controller's side of a refused device (forgetting it,
// looking again later) is RefusedDevices', on the controller's thread.

#include "DeviceSession.h"
#include "OperationResult.h"
#include "ProgressObserver.h"

#include <chrono>
#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

// An image as an operation reads it: shared and immutable, so that whoever handed it over may
// let go of it (a window closing) while the operation still reads it.
using ImageBytes = std::shared_ptr<const std::vector<std::uint8_t>>;

class DeviceRunner
{
public:
    enum class Job { Erase, Program, Verify, ReadOut };

    explicit DeviceRunner(std::chrono::milliseconds replyTimeout = DeviceSession::kReplyTimeout);
    ~DeviceRunner();
    DeviceRunner(const DeviceRunner&) = delete;
    DeviceRunner& operator=(const DeviceRunner&) = delete;

    // Opens `device` (reserved by the caller) in a new session, which takes the place of the
    // one before: Done, or Refused as NoAccess or InUse with the system's code, and then the
    // session before stays.
    OperationResult adopt(HidDevice& device);
    // Asks the adopted device for its values and waits for them: Done with the values,
    // NoReply, WriteFailed, Released, or Cancelled (terminating).
    OperationResult requestInfo();
    // Lets the device go (see DeviceSession::release). The session stays, its values readable,
    // until the next adoption or end().
    void release();
    // Lets the device and the session go; call it on the session's thread before that ends.
    void end();

    bool attached() const;
    DeviceSession* session() const { return session_.get(); }
    // The session in use now, for an operation that must stand on it across events: whatever
    // the front end adopts or lets go meanwhile, it is not freed under the operation.
    std::shared_ptr<DeviceSession> current() const { return session_; }
    std::chrono::milliseconds replyTimeout() const { return replyTimeout_; }

    // Runs `job` on the session in use now, holding it and the image to the end of the run.
    // No session: Released before anything is sent.
    OperationResult run(Job job, ImageBytes image, ProgressObserver& progress);

    // From any thread; both stay set and apply to sessions adopted later too.
    // The running operation stops after its current report; later ones end at once.
    void requestCancel();
    // The program is ending: every wait ends at once, and nothing more is sent.
    void terminate();

private:
    const std::chrono::milliseconds replyTimeout_;
    // Guards session_'s replacement against a cancel from another thread; the session's own
    // thread reads session_ without it.
    mutable std::mutex mutex_;
    std::shared_ptr<DeviceSession> session_;
    bool cancel_ = false;
    bool terminating_ = false;
};
