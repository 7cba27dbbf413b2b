// SPDX-FileCopyrightText: 2026 ZELMORA BootLoader developers
// SPDX-License-Identifier: Apache-2.0

#pragma once
// The session library on its own, with no window: one session on the calling thread against a
// bare loop of the same reports through the same session, and several devices programmed at
// once, each by a session on a thread of its own, against one device alone.

#include "DeviceSession.h"
#include "HidCtl.h"
#include "VirtualHidBackend.h"

#include <QThread>

#include <chrono>
#include <cstdint>
#include <memory>
#include <span>
#include <vector>

namespace bench {

struct TimedRun
{
    double wallS = 0;
    double cpuS = 0; // the whole process's
};

class SessionBench
{
public:
    static constexpr int kMaxParallel = 8;

    // `image` is programmed whole from position 0; it must outlive the bench.
    SessionBench(std::span<const std::uint8_t> image, std::chrono::microseconds latency);
    ~SessionBench();

    std::size_t reportsPerRun() const;
    // A programming run of a session living on this thread; checked to verify.
    TimedRun program();
    // The same reports through the same session's SendReport, and nothing else.
    TimedRun bare();
    // `count` devices programmed at once, each by its own session on its own thread; all
    // checked to verify. The wall time runs until the last one has finished.
    TimedRun parallel(int count);

private:
    struct Worker;
    std::shared_ptr<VirtualDevice> plugDevice();
    HidDevice* reserve(const VirtualDevice& device);

    std::span<const std::uint8_t> image_;
    std::chrono::microseconds latency_;
    VirtualHidBackend backend_;
    HidCtl controller_{backend_};
    std::shared_ptr<VirtualDevice> ownDevice_;
    std::unique_ptr<DeviceSession> ownSession_;
    std::vector<std::unique_ptr<Worker>> workers_;
};

} // namespace bench
