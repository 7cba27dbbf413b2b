#include "DeviceRun.h"

#include <QElapsedTimer>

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
          replyTimeout_(replyTimeout)
    {
    }

    void run()
    {
        QElapsedTimer clock;
        clock.start();
        DeviceRunResult result;
        {
            DeviceSession session(device_, replyTimeout_);
            setSession(&session);
            if (cancelled()) {
                result.attach.outcome = Outcome::Cancelled;
            } else {
                result.attach = session.attach();
                if (result.attach.outcome == Outcome::Done) {
                    post([values = result.attach.values](DeviceRun& run) {
                        emit run.attached(values);
                    });
                    if (command_ != Command::List && gate_) {
                        result.gateOpened = gate_();
                        result.auditLogFailed = !*result.gateOpened;
                    }
                    if (result.gateOpened.value_or(true))
                        runOperation(session, result);
                }
            }
            // Reports stop coming to this thread before the session goes.
            session.release();
            setSession(nullptr);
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
        if (session_)
            session_->requestCancel();
    }

    void abandon()
    {
        std::lock_guard lock(mutex_);
        cancel_ = true;
        abandon_ = true;
        if (session_) {
            session_->requestCancel();
            session_->terminate();
        }
    }

    // On this worker's thread.
    void releaseDevice()
    {
        std::lock_guard lock(mutex_);
        if (session_)
            session_->release();
    }

private:
    void runOperation(DeviceSession& session, DeviceRunResult& result)
    {
        const std::span<const std::uint8_t> image =
            image_ ? std::span<const std::uint8_t>(*image_) : std::span<const std::uint8_t>();
        switch (command_) {
        case Command::List:
            return;
        case Command::Erase:
            result.operation = session.erase(*this);
            return;
        case Command::Read:
            result.operation = session.readOut(*this);
            return;
        case Command::Program:
        case Command::Verify:
            // Image refusals (too large, nothing to write) come from the session with their
            // own reasons; this one only where the session would go ahead.
            if (nothingToCompare(session.values(), image.size()) && !image.empty() &&
                image.size() > session.values().ImageStart) {
                result.nothingToCompare = true;
                return;
            }
            result.operation = command_ == Command::Program ? session.program(image, *this)
                                                            : session.verify(image, *this);
            return;
        }
    }

    void stageStarted(Stage stage, std::uint64_t count, ProgressUnit unit) override
    {
        lastProgress_ = Clock::now();
        pendingBytes_.reset();
        post([=](DeviceRun& run) { emit run.stageStarted(stage, count, unit); });
    }
    void advanced(Stage stage, std::uint64_t bytesDone) override
    {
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
        // The last count of the stage is never held back.
        if (pendingBytes_)
            post([=, bytes = *pendingBytes_](DeviceRun& run) { emit run.progressed(stage, bytes); });
        pendingBytes_.reset();
        if (how == StageEnd::Done)
            lastStageDone_ = stage;
        post([=](DeviceRun& run) { emit run.stageEnded(stage, how); });
    }

    template <class F> void post(F f)
    {
        DeviceRun* run = &owner_;
        QMetaObject::invokeMethod(run, [run, f = std::move(f)] { f(*run); }, Qt::QueuedConnection);
    }

    void setSession(DeviceSession* session)
    {
        std::lock_guard lock(mutex_);
        session_ = session;
        if (session_ && cancel_)
            session_->requestCancel();
        if (session_ && abandon_)
            session_->terminate();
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
    const std::chrono::milliseconds replyTimeout_;
    std::function<bool()> gate_; // set before the thread starts

    std::mutex mutex_;
    DeviceSession* session_ = nullptr;
    bool cancel_ = false;
    bool abandon_ = false;

    // On the worker's thread only.
    Clock::time_point lastProgress_{};
    std::optional<std::uint64_t> pendingBytes_;
    std::optional<Stage> lastStageDone_;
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
