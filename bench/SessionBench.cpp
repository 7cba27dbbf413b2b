// SPDX-FileCopyrightText: 2026 ZELMORA BootLoader developers
// SPDX-License-Identifier: Apache-2.0

#include "SessionBench.h"

#include "BenchSupport.h"
#include "Measure.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QTimer>

#include <algorithm>
#include <atomic>

namespace bench {

// A session on a thread of its own, and a run to do there.
struct SessionBench::Worker
{
    std::shared_ptr<VirtualDevice> device;
    QThread thread;
    // Owned by the worker but a plain pointer, because the session has to be deleted on `thread`,
    // which the destructor arranges.
    DeviceSession* session = nullptr;
    // Written on the worker's thread without a lock. The bench's thread reads it only after `done`
    // is set or after the parallel loop has ended.
    OperationResult result;
    // Signals the end of attach() only; parallel() counts its finished runs itself.
    std::atomic<bool> done{false};
    std::int64_t endNs = 0;

    // Must run on a thread other than the worker's, whose event loop must still be running: the
    // blocking call waits for that loop to release and delete the session. Only then is the loop
    // told to quit, and wait() is needed because destroying a running QThread ends the program.
    ~Worker()
    {
        if (session)
            QMetaObject::invokeMethod(
                session,
                [s = session] {
                    s->release();
                    delete s;
                },
                Qt::BlockingQueuedConnection);
        thread.quit();
        thread.wait();
    }
};

SessionBench::SessionBench(std::span<const std::uint8_t> image, std::chrono::microseconds latency)
    : image_(image), latency_(latency)
{
    ownDevice_ = plugDevice();
    ownSession_ = std::make_unique<DeviceSession>(*reserve(*ownDevice_));
    if (ownSession_->attach().outcome != Outcome::Done)
        fail("the session's device did not answer");

    for (int i = 0; i < kMaxParallel; ++i) {
        auto worker = std::make_unique<Worker>();
        worker->device = plugDevice();
        worker->session = new DeviceSession(*reserve(*worker->device));
        // From here on the session is used only through calls queued to its own thread, so
        // attaching and programming happen on the same one.
        worker->session->moveToThread(&worker->thread);
        worker->thread.start();
        Worker* w = worker.get();
        QMetaObject::invokeMethod(
            w->session,
            [w] {
                w->result = w->session->attach();
                // Set after the result is stored, so whoever sees `done` true also sees the whole
                // result.
                w->done = true;
            },
            Qt::QueuedConnection);
        // Workers are attached one after another, and this thread keeps handling its events
        // meanwhile. All the set-up is thus over before anything is timed.
        waitFor([w] { return w->done.load(); }, std::chrono::seconds(10),
                "a device of the parallel runs was not attached");
        if (w->result.outcome != Outcome::Done)
            fail("a device of the parallel runs did not answer");
        workers_.push_back(std::move(worker));
    }
}

SessionBench::~SessionBench()
{
    // Each Worker's destructor blocks until its thread has ended. The sessions all go while
    // controller_ and backend_ still exist.
    workers_.clear();
    ownSession_->release();
    ownSession_.reset();
}

// The flash is exactly as large as the image. No serial or port is set, so reserve() tells the
// devices apart by path.
std::shared_ptr<VirtualDevice> SessionBench::plugDevice()
{
    VirtualDeviceConfig config;
    const auto size = std::uint32_t(image_.size());
    config.info = {0, size, size};
    config.flashSize = image_.size();
    config.keepReceived = false;
    config.latency = latency_;
    return backend_.plug(config);
}

// Polls, because the controller may list a device some time after the plug. The pointer returned
// belongs to the controller's list, not to the caller; the cast is needed because devices() is
// read here through const pointers while reserve() takes a mutable one.
HidDevice* SessionBench::reserve(const VirtualDevice& device)
{
    const QString path = device.path();
    HidDevice* found = nullptr;
    waitFor(
        [&] {
            for (const HidDevice* listed : controller_.devices()) {
                if (listed->info().path == path)
                    found = const_cast<HidDevice*>(listed);
            }
            return found != nullptr;
        },
        std::chrono::seconds(10), "a virtual device was not listed");
    if (!controller_.reserve(found))
        fail("a virtual device could not be reserved");
    return found;
}

std::size_t SessionBench::reportsPerRun() const
{
    // One erase, then one write and one read per chunk: an image of 100 chunks takes 201 reports.
    return 1 + 2 * protocol::ChunkPlan(image_.size()).size();
}

TimedRun SessionBench::program()
{
    ownDevice_->clearReceived();
    // Leftover events are handled before the clocks start, so that they are not charged to the
    // run.
    QCoreApplication::processEvents(QEventLoop::AllEvents);
    NoProgress progress;
    // The processor time is read outside the two wall-clock readings, so reading it does not
    // lengthen the wall time.
    const double cpu0 = processCpuSeconds();
    const std::int64_t t0 = nowNs();
    const OperationResult result = ownSession_->program(image_, progress);
    const std::int64_t t1 = nowNs();
    const double cpu1 = processCpuSeconds();
    // The count is checked as well as the outcome: a run that verified but sent more or fewer
    // reports than bare() would not be a fair comparison.
    if (result.outcome != Outcome::Verified || ownDevice_->receivedCount() != reportsPerRun())
        fail("the session's programming run did not verify");
    return {double(t1 - t0) / 1e9, cpu1 - cpu0};
}

TimedRun SessionBench::bare()
{
    ownDevice_->clearReceived();
    QCoreApplication::processEvents(QEventLoop::AllEvents);
    DeviceSession& s = *ownSession_;
    const double cpu0 = processCpuSeconds();
    const std::int64_t t0 = nowNs();
    // Uses the same session and device as program(), so the difference between the two times is
    // what program() adds to the bare reports. Replies are counted on this side and reports on the
    // device's, and both must match.
    const std::size_t answered = bench::sendBareExchange(s, image_);
    const std::int64_t t1 = nowNs();
    const double cpu1 = processCpuSeconds();
    if (answered != reportsPerRun() || ownDevice_->receivedCount() != reportsPerRun())
        fail("the session's bare loop did not get every reply");
    return {double(t1 - t0) / 1e9, cpu1 - cpu0};
}

TimedRun SessionBench::parallel(int count)
{
    if (count < 1 || count > kMaxParallel)
        fail("unsupported number of parallel devices");
    for (int i = 0; i < count; ++i)
        workers_[std::size_t(i)]->device->clearReceived();
    QCoreApplication::processEvents(QEventLoop::AllEvents);
    // This thread sleeps meanwhile, woken only by the runs that end.
    QEventLoop loop;
    // The queued runs hold references to this counter and to the loop, both on this stack, so the
    // function must not return while a run is still going.
    std::atomic<int> finished{0};
    QTimer limit;
    limit.setSingleShot(true);
    // The timer fires inside loop.exec(), so a run that hangs ends the program instead of blocking
    // it for ever.
    QObject::connect(&limit, &QTimer::timeout, &loop, [] { fail("the parallel runs did not end"); });
    limit.start(std::chrono::minutes(5));

    const double cpu0 = processCpuSeconds();
    const std::int64_t t0 = nowNs();
    for (int i = 0; i < count; ++i) {
        Worker* w = workers_[std::size_t(i)].get();
        QMetaObject::invokeMethod(
            w->session,
            [this, w, count, &finished, &loop] {
                NoProgress progress;
                w->result = w->session->program(image_, progress);
                w->endNs = nowNs();
                // Only the run that brings the count to `count` ends the loop. The quit is queued
                // because one called before loop.exec() has begun would be lost, while a posted
                // one waits for it.
                if (++finished == count)
                    QMetaObject::invokeMethod(&loop, &QEventLoop::quit, Qt::QueuedConnection);
            },
            Qt::QueuedConnection);
    }
    loop.exec();
    const double cpu1 = processCpuSeconds();
    // The wall time ends at the latest time noted by the workers themselves, so waking this thread
    // is not counted. Runs ending 5, 7 and 6 ms after t0 give 7 ms.
    std::int64_t lastNs = t0;
    for (int i = 0; i < count; ++i) {
        const Worker& w = *workers_[std::size_t(i)];
        if (w.result.outcome != Outcome::Verified || w.device->receivedCount() != reportsPerRun())
            fail("a parallel programming run did not verify");
        lastNs = std::max(lastNs, w.endNs);
    }
    return {double(lastNs - t0) / 1e9, cpu1 - cpu0};
}

} // namespace bench
