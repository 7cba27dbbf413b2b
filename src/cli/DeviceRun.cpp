// SPDX-FileCopyrightText: 2026 ZELMORA BootLoader developers
// SPDX-License-Identifier: Apache-2.0

#include "DeviceRun.h"

#include <QElapsedTimer>

#include <algorithm>
#include <mutex>

namespace {

using Clock = std::chrono::steady_clock;

} // namespace

bool nothingToCompare(const protocol::InfoValues& values, std::size_t imageSize)
{
    const std::uint64_t end = std::min<std::uint64_t>(values.VerifyEnd, imageSize);
    return end <= values.ImageStart;
}

// Lives on the run's thread; posts what happens to the DeviceRun on the thread that made it.
class DeviceWorker : public QObject, private ProgressObserver
{
public:
    DeviceWorker(DeviceRun& owner, HidDevice& device, Command command, ImageBytes image,
                 std::chrono::milliseconds replyTimeout)
        : owner_(owner), device_(device), command_(command), image_(std::move(image)),
          runner_(replyTimeout)
    {
    }

    void run()
    {
        QElapsedTimer clock;
        clock.start();
        DeviceRunResult result;
        if (cancelled()) {
            result.attach.outcome = Outcome::Cancelled;
        } else {
            result.attach = runner_.adopt(device_);
            if (result.attach.outcome == Outcome::Done)
                result.attach = runner_.requestInfo();
            if (result.attach.outcome == Outcome::Done) {
                post([values = result.attach.values](DeviceRun& run) {
                    emit run.attached(values);
                });
                if (command_ != Command::List && gate_) {
                    result.gateOpened = gate_();
                    if (!*result.gateOpened)
                        result.operation = OperationResult::refused(Refusal::AuditLog);
                }
                if (result.gateOpened.value_or(true))
                    runOperation(result);
            }
        }
        // Reports stop coming to this thread before the thread's work ends.
        runner_.end();
        // A stage stopped before the station heard of it is not this run's stage: the result
        // names the one before it, whose reports all went out.
        if (withheld_ && result.operation && result.operation->stage == withheld_) {
            result.operation->stage = lastStageDone_;
            result.operation->stageReportSent = lastStageDone_.has_value();
        }
        result.lastStageDone = lastStageDone_;
        result.elapsed = std::chrono::milliseconds(clock.elapsed());
        post([result](DeviceRun& run) { run.onWorkerFinished(result); });
    }

    void setGate(std::function<bool()> gate) { gate_ = std::move(gate); }

    void requestCancel()
    {
        std::lock_guard lock(mutex_);
        cancel_ = true;
        runner_.requestCancel();
    }

    void abandon()
    {
        std::lock_guard lock(mutex_);
        cancel_ = true;
        runner_.requestCancel();
        runner_.terminate();
    }

    void setStageHook(std::function<void(Stage)> hook) { stageHook_ = std::move(hook); }

    // On this worker's thread.
    void releaseDevice() { runner_.release(); }

private:
    void runOperation(DeviceRunResult& result)
    {
        values_ = runner_.session()->values();
        const std::size_t imageSize = image_ ? image_->size() : 0;
        switch (command_) {
        case Command::List:
        case Command::Report: // reads logs, never reaches a device
            return;
        case Command::Erase:
            result.operation = runner_.run(DeviceRunner::Job::Erase, image_, *this);
            return;
        case Command::Read:
            result.operation = runner_.run(DeviceRunner::Job::ReadOut, image_, *this);
            return;
        case Command::Program:
        case Command::Verify:
            // Image refusals (too large, nothing to write) come from the session with their
            // own reasons; this one, the station's own, only where the session would go ahead.
            if (nothingToCompare(values_, imageSize) && imageSize != 0 &&
                imageSize > values_.ImageStart) {
                result.operation = OperationResult::refused(Refusal::NothingToCompare);
                return;
            }
            result.operation = runner_.run(command_ == Command::Program ? DeviceRunner::Job::Program
                                                                        : DeviceRunner::Job::Verify,
                                           image_, *this);
            return;
        }
    }

    void stageStarted(Stage stage, std::uint64_t count, ProgressUnit unit) override
    {
        if (stageHook_)
            stageHook_(stage);
        lastProgress_ = Clock::now();
        pendingBytes_.reset();
        if (stage == Stage::Verify)
            count = bytesToCompare();
        // Decided under the lock the cancel is set under: once a cancel is in, this stage's
        // first report will not be sent, so the station never hears of the stage; before it,
        // the start is posted ahead of anything the station does after cancelling.
        std::lock_guard lock(mutex_);
        if (cancel_) {
            withheld_ = stage;
            return;
        }
        post([=](DeviceRun& run) { emit run.stageStarted(stage, count, unit); });
    }
    void advanced(Stage stage, std::uint64_t bytesDone) override
    {
        if (stage == withheld_)
            return;
        const auto now = Clock::now();
        if (now - lastProgress_ < DeviceRun::kProgressInterval) {
            pendingBytes_ = bytesDone;
            return;
        }
        lastProgress_ = now;
        pendingBytes_.reset();
        post([=](DeviceRun& run) { emit run.progressed(stage, bytesDone); });
    }
    void stageEnded(Stage stage, StageEnd how) override
    {
        if (stage == withheld_) {
            pendingBytes_.reset();
            return;
        }
        // The last count of the stage is never held back.
        if (pendingBytes_)
            post([=, bytes = *pendingBytes_](DeviceRun& run) { emit run.progressed(stage, bytes); });
        pendingBytes_.reset();
        if (how == StageEnd::Done)
            lastStageDone_ = stage;
        post([=](DeviceRun& run) { emit run.stageEnded(stage, how); });
    }

    // The session counts the verify stage by the last position it compares (what a window's
    // bar is paced by); the station's total counts the bytes compared, as its progress does.
    std::uint64_t bytesToCompare() const
    {
        const std::uint64_t imageSize = image_ ? image_->size() : 0;
        const std::uint64_t end = std::min<std::uint64_t>(values_.VerifyEnd, imageSize);
        return end > values_.ImageStart ? end - values_.ImageStart : 0;
    }

    template <class F> void post(F f)
    {
        DeviceRun* run = &owner_;
        QMetaObject::invokeMethod(run, [run, f = std::move(f)] { f(*run); }, Qt::QueuedConnection);
    }

    bool cancelled()
    {
        std::lock_guard lock(mutex_);
        return cancel_;
    }

    DeviceRun& owner_;
    HidDevice& device_;
    const Command command_;
    const ImageBytes image_;
    // Made on the station's thread; its session is made, used and ended on the worker's.
    DeviceRunner runner_;
    std::function<bool()> gate_; // set before the thread starts

    // The cancel as the stage starts see it (see stageStarted); the runner keeps its own.
    std::mutex mutex_;
    bool cancel_ = false;

    // On the worker's thread only.
    Clock::time_point lastProgress_{};
    std::optional<std::uint64_t> pendingBytes_;
    std::optional<Stage> lastStageDone_;
    std::optional<Stage> withheld_; // started after a cancel: never told, never sent
    protocol::InfoValues values_;   // the values the operation starts with
    std::function<void(Stage)> stageHook_;
};

DeviceRun::DeviceRun(HidDevice& device, Command command, ImageBytes image,
                     std::chrono::milliseconds replyTimeout, QObject* parent)
    : QObject(parent), device_(device), info_(device.info()),
      worker_(new DeviceWorker(*this, device, command, std::move(image), replyTimeout))
{
    thread_.setObjectName(QStringLiteral("device ") + info_.path);
    worker_->moveToThread(&thread_);
}

DeviceRun::~DeviceRun()
{
    if (thread_.isRunning()) {
        worker_->abandon();
        thread_.quit();
        thread_.wait();
    }
    delete worker_;
}

void DeviceRun::setStageHook(std::function<void(Stage)> hook)
{
    worker_->setStageHook(std::move(hook));
}

void DeviceRun::setGate(std::function<bool()> gate)
{
    if (!started_)
        worker_->setGate(std::move(gate));
}

void DeviceRun::start()
{
    if (started_)
        return;
    started_ = true;
    thread_.start();
    QMetaObject::invokeMethod(worker_, [w = worker_] { w->run(); }, Qt::QueuedConnection);
}

void DeviceRun::requestCancel()
{
    worker_->requestCancel();
}

void DeviceRun::abandon()
{
    worker_->abandon();
}

void DeviceRun::deviceGone()
{
    QMetaObject::invokeMethod(worker_, [w = worker_] { w->releaseDevice(); },
                              Qt::QueuedConnection);
}

void DeviceRun::onWorkerFinished(const DeviceRunResult& result)
{
    thread_.quit();
    thread_.wait();
    finished_ = true;
    emit finished(result);
}
