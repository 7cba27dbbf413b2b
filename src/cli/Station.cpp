#include "Station.h"

#include "DeviceSelector.h"
#include "ReadOutFileName.h"

#include <QCoreApplication>
#include <QCryptographicHash>

#include <algorithm>
#include <csignal>
#include <set>

namespace {

// ImageStart has three bytes; past it the offset field allows kMaxTransfer more. A larger
// file fits no bootloader, so it is not read at all.
constexpr std::uint64_t kMaxImageSize = 0xFFFFFF + protocol::kMaxTransfer;

QString sha256Hex(std::span<const std::uint8_t> bytes)
{
    return QString::fromLatin1(
        QCryptographicHash::hash(QByteArrayView(bytes.data(), qsizetype(bytes.size())),
                                 QCryptographicHash::Sha256)
            .toHex());
}

} // namespace

Station::Station(HidCtl& controller, StationOptions options,
                 std::chrono::milliseconds replyTimeout, QObject* parent)
    : QObject(parent), controller_(controller), options_(std::move(options)),
      replyTimeout_(replyTimeout)
{
    summary_.command = options_.command;
    waitLimit_.setSingleShot(true);
    connect(&waitLimit_, &QTimer::timeout, this, [this] {
        waitedOut_ = true;
        lookAtDevices();
    });
    accessGrace_.setSingleShot(true);
    connect(&accessGrace_, &QTimer::timeout, this, [this] {
        graceOver_ = true;
        // The refused devices were dropped from the list; a notice for them may never come.
        controller_.lookAgain();
        lookAtDevices();
    });
    // Hot-plug notices, never polling: the controller raises these on the system's events.
    connect(&controller_, &HidCtl::deviceChange, this, &Station::lookAtDevices);
    connect(&controller_, &HidCtl::deviceRemoved, this, &Station::onDeviceRemoved);
}

Station::~Station()
{
    // Runs still going (the caller gave up on run()) end before their devices go.
    for (auto& run : runs_) {
        if (run)
            run->abandon();
    }
    runs_.clear();
}

ExitCode Station::run()
{
    // Queued behind the controller's own first look at the devices, so the list is filled in
    // by the time it is examined.
    QMetaObject::invokeMethod(this, &Station::begin, Qt::QueuedConnection);
    loop_.exec();
    return summary_.code;
}

void Station::begin()
{
    if (finished_)
        return;
    if ((options_.command == Command::Program || options_.command == Command::Verify) &&
        !loadImage())
        return;
    choosing_ = true;
    if (options_.wait)
        waitLimit_.start(*options_.wait);
    lookAtDevices();
}

bool Station::loadImage()
{
    ImageLoadResult loaded = loadImageFile(options_.file, kMaxImageSize);
    if (!loaded.ok()) {
        RunProblem problem;
        problem.kind = RunProblem::Kind::Image;
        problem.code = ExitCode::ImageRefused;
        problem.imageError = loaded.error;
        problem.systemError = loaded.systemError;
        problem.files = QStringList{options_.file};
        fail(problem);
        return false;
    }
    summary_.image = ImageInfo{options_.file, loaded.bytes.size(), sha256Hex(loaded.bytes)};
    image_ = std::make_shared<const std::vector<std::uint8_t>>(std::move(loaded.bytes));
    tell([&](StationOutput& o) { o.imageLoaded(*summary_.image); });
    return true;
}

void Station::lookAtDevices()
{
    if (!choosing_ || finished_)
        return;
    const DeviceSelector bootloader;
    std::vector<HidDeviceInfo> present;
    for (const HidDevice* device : controller_.devices()) {
        if (bootloader.isBootloader(device->info()))
            present.push_back(device->info());
    }
    DeviceChoice choice = chooseDevices(present, options_);
    std::vector<DeviceLabel> presentLabels;
    for (const HidDeviceInfo& info : present)
        presentLabels.push_back(DeviceLabel::of(info));
    std::sort(presentLabels.begin(), presentLabels.end(),
              [](const auto& a, const auto& b) { return a.port < b.port; });
    // A list waits for at least one bootloader when told to wait.
    if (options_.command == Command::List && options_.wait && choice.chosen.empty() &&
        choice.status == DeviceChoice::Status::Chosen)
        choice.status = DeviceChoice::Status::NonePresent;

    if (choice.status == DeviceChoice::Status::Chosen) {
        if (options_.command == Command::Read &&
            !prepareReadOutFiles(choice.chosen, presentLabels))
            return;
        if (!openChosen(choice.chosen))
            return;
        choosing_ = false;
        waitLimit_.stop();
        accessGrace_.stop();
        startRuns(choice.chosen);
        return;
    }
    if (options_.wait && choice.worthWaiting() && !waitedOut_) {
        if (lastWaitStatus_ != choice.status || choice.status == DeviceChoice::Status::TooFew) {
            lastWaitStatus_ = choice.status;
            tell([&](StationOutput& o) { o.waiting(choice); });
        }
        return;
    }

    choosing_ = false;
    waitLimit_.stop();
    RunProblem problem;
    problem.code = ExitCode::NoDevice;
    problem.waited = waitedOut_;
    problem.missing = choice.missing;
    problem.ambiguous = choice.ambiguous;
    problem.found = choice.found;
    problem.wanted = options_.count.value_or(0);
    problem.present = presentLabels;
    switch (choice.status) {
    case DeviceChoice::Status::Chosen:
    case DeviceChoice::Status::NonePresent:
        problem.kind = RunProblem::Kind::NoDevice;
        break;
    case DeviceChoice::Status::SeveralNotChosen:
        problem.kind = RunProblem::Kind::SeveralDevices;
        break;
    case DeviceChoice::Status::Missing:
        problem.kind = RunProblem::Kind::DeviceMissing;
        break;
    case DeviceChoice::Status::Ambiguous:
        problem.kind = RunProblem::Kind::AmbiguousSerial;
        break;
    case DeviceChoice::Status::TooFew:
        problem.kind = RunProblem::Kind::TooFewDevices;
        break;
    }
    fail(problem);
}

bool Station::prepareReadOutFiles(const std::vector<HidDeviceInfo>& chosen,
                                  const std::vector<DeviceLabel>& present)
{
    readOutFiles_.clear();
    for (const HidDeviceInfo& info : chosen)
        readOutFiles_.push_back(readOutFileName(options_.file, info.port, info.serial));
    // Two devices with one serial and a {serial} pattern would write one file twice.
    std::set<QString> seen;
    QStringList collisions;
    for (const QString& name : readOutFiles_) {
        if (!seen.insert(name).second)
            collisions << name;
    }
    RunProblem problem;
    problem.present = present;
    if (!collisions.isEmpty()) {
        problem.kind = RunProblem::Kind::FileNamesCollide;
        problem.code = ExitCode::Usage;
        collisions.removeDuplicates();
        problem.files = collisions;
        fail(problem);
        return false;
    }
    // Found out before the device is read, not after: a read-out takes a while.
    for (const QString& name : readOutFiles_) {
        if (const int error = cannotWriteFile(name)) {
            problem.kind = RunProblem::Kind::FileNotWritable;
            problem.code = ExitCode::ImageRefused;
            problem.files = QStringList{name};
            problem.systemError = error;
            fail(problem);
            return false;
        }
    }
    if (!options_.force) {
        QStringList taken;
        for (const QString& name : readOutFiles_) {
            if (pathTaken(name))
                taken << name;
        }
        if (!taken.isEmpty()) {
            problem.kind = RunProblem::Kind::FileExists;
            problem.code = ExitCode::ImageRefused;
            problem.files = taken;
            fail(problem);
            return false;
        }
    }
    return true;
}

bool Station::openChosen(const std::vector<HidDeviceInfo>& chosen)
{
    // Every device is opened (and so locked against other programs) before any is sent
    // anything; one that cannot be opened is told apart at once.
    opened_.clear();
    bool retry = false;
    for (const HidDeviceInfo& info : chosen) {
        Opened o;
        for (const HidDevice* listed : controller_.devices()) {
            if (listed->info().path == info.path)
                o.device = const_cast<HidDevice*>(listed);
        }
        if (o.device && !controller_.reserve(o.device))
            o.device = nullptr;
        if (o.device)
            o.failure = o.device->open();
        const bool refused = o.failure && !o.failure->inUse &&
                             (o.failure->errorCode == EACCES || o.failure->errorCode == EPERM);
        retry = retry || (refused && options_.wait && !waitedOut_ && !graceOver_);
        opened_.push_back(o);
    }
    if (!retry)
        return true;
    for (const Opened& o : opened_) {
        if (!o.device)
            continue;
        // A refused device is dropped from the list, so that udev's notice for it lists it
        // as new and the choice is made again.
        if (o.failure)
            controller_.forget(o.device);
        else
            controller_.release(o.device);
    }
    opened_.clear();
    if (!accessGrace_.isActive())
        accessGrace_.start(std::min(kAccessGrace, std::chrono::duration_cast<std::chrono::milliseconds>(
                                                      waitLimit_.remainingTimeAsDuration())));
    return false;
}

void Station::startRuns(const std::vector<HidDeviceInfo>& chosen)
{
    std::vector<DeviceLabel> labels;
    for (const HidDeviceInfo& info : chosen)
        labels.push_back(DeviceLabel::of(info));
    tell([&](StationOutput& o) { o.devicesChosen(labels); });
    std::vector<std::size_t> unopened;
    for (std::size_t i = 0; i < chosen.size(); ++i) {
        const HidDeviceInfo& info = chosen[i];
        HidDevice* device = opened_[i].device;
        DeviceOutcome placeholder;
        placeholder.device = DeviceLabel::of(info);
        summary_.devices.push_back(placeholder);
        if (!device || opened_[i].failure) {
            runs_.push_back(nullptr);
            unopened.push_back(i);
            continue;
        }
        auto run = std::make_unique<DeviceRun>(*device, options_.command, image_, replyTimeout_);
        DeviceRun* r = run.get();
        const DeviceLabel label = DeviceLabel::of(info);
        connect(r, &DeviceRun::attached, this, [this, label](const protocol::InfoValues& v) {
            tell([&](StationOutput& o) { o.attached(label, v); });
        });
        connect(r, &DeviceRun::stageStarted, this,
                [this, label](Stage s, std::uint64_t count, ProgressUnit unit) {
                    tell([&](StationOutput& o) { o.stageStarted(label, s, count, unit); });
                });
        connect(r, &DeviceRun::progressed, this, [this, label](Stage s, std::uint64_t done) {
            tell([&](StationOutput& o) { o.progressed(label, s, done); });
        });
        connect(r, &DeviceRun::stageEnded, this, [this, label](Stage s, StageEnd how) {
            tell([&](StationOutput& o) { o.stageEnded(label, s, how); });
        });
        if (stageHook_)
            r->setStageHook([hook = stageHook_, label](Stage s) { hook(label, s); });
        connect(r, &DeviceRun::finished, this,
                [this, r](const DeviceRunResult& result) { onRunFinished(*r, result); });
        runs_.push_back(std::move(run));
        ++running_;
    }
    for (auto& run : runs_) {
        if (run)
            run->start();
    }
    // The devices that were never opened end here; nothing was sent to them.
    for (const std::size_t i : unopened) {
        DeviceRunResult result;
        if (const std::optional<OpenFailure>& failure = opened_[i].failure) {
            result.attach.outcome = Outcome::Refused;
            result.attach.refusal = failure->inUse ? Refusal::InUse : Refusal::NoAccess;
            result.attach.systemError = failure->errorCode;
            result.inUse = failure->inUse;
        } else {
            // Gone (or taken) between the look and the opening.
            result.attach.outcome = Outcome::Released;
        }
        settle(summary_.devices[i], i, result);
        if (opened_[i].device)
            controller_.release(opened_[i].device);
        tell([&](StationOutput& o) { o.deviceFinished(summary_.devices[i]); });
    }
    if (running_ == 0)
        finish();
}

void Station::onDeviceRemoved(HidDevice* device)
{
    for (auto& run : runs_) {
        if (run && &run->device() == device && !run->isFinished())
            run->deviceGone();
    }
}

void Station::onRunFinished(DeviceRun& run, const DeviceRunResult& result)
{
    const auto it = std::find_if(runs_.begin(), runs_.end(),
                                 [&](const auto& r) { return r.get() == &run; });
    const std::size_t index = std::size_t(it - runs_.begin());
    DeviceOutcome& outcome = summary_.devices[index];
    settle(outcome, index, result);
    controller_.release(&run.device());
    tell([&](StationOutput& o) { o.deviceFinished(outcome); });
    if (--running_ == 0)
        finish();
}

void Station::settle(DeviceOutcome& outcome, std::size_t index, const DeviceRunResult& result)
{
    outcome.run = result;
    outcome.inUse = result.inUse;
    if (result.attach.outcome == Outcome::Refused && result.attach.refusal == Refusal::NoAccess &&
        !result.inUse)
        outcome.access = gatherAccessFacts(outcome.device.node, result.attach.systemError,
                                           ruleFolders_);
    if (result.operation) {
        outcome.state = deviceStateAfter(options_.command, *result.operation,
                                         result.lastStageDone,
                                         image_ ? image_->size() : 0);
    }
    if (options_.command == Command::Read && result.operation &&
        result.operation->outcome == Outcome::Done) {
        const std::vector<std::uint8_t>& data = result.operation->data;
        outcome.readOutFile = readOutFiles_[index];
        outcome.fileWrite = writeFileAtomically(outcome.readOutFile, data, options_.force);
        outcome.readOutSha256 = sha256Hex(data);
        // The bytes are in the file (or not); the summary need not carry them around.
        outcome.run.operation->data.clear();
        outcome.run.operation->data.shrink_to_fit();
    }
    outcome.code = deviceExitCode(outcome);
}

ExitCode Station::interruptionCode() const
{
    return signal_ == SIGTERM ? ExitCode::Terminated : ExitCode::Interrupted;
}

ExitCode Station::deviceExitCode(const DeviceOutcome& outcome) const
{
    const DeviceRunResult& r = outcome.run;
    auto communication = [&](Outcome o) {
        if (o == Outcome::Cancelled)
            return signal_ ? interruptionCode() : ExitCode::Communication;
        return ExitCode::Communication;
    };
    switch (r.attach.outcome) {
    case Outcome::Done:
        break;
    case Outcome::Refused:
        if (r.inUse)
            return ExitCode::InUse;
        if (r.attach.systemError == EACCES || r.attach.systemError == EPERM)
            return ExitCode::NoAccess;
        return ExitCode::Communication;
    default:
        return communication(r.attach.outcome);
    }
    if (options_.command == Command::List)
        return ExitCode::Ok;
    if (r.nothingToCompare)
        return ExitCode::ImageRefused;
    if (!r.operation)
        return signal_ ? interruptionCode() : ExitCode::Communication;
    switch (r.operation->outcome) {
    case Outcome::Verified:
        return ExitCode::Ok;
    case Outcome::Done:
        if (options_.command == Command::Read) {
            return outcome.fileWrite &&
                           outcome.fileWrite->status == FileWriteResult::Status::Written
                       ? ExitCode::Ok
                       : ExitCode::ImageRefused;
        }
        // Program and verify that compared nothing have verified nothing.
        return options_.command == Command::Erase ? ExitCode::Ok : ExitCode::Mismatch;
    case Outcome::Mismatch:
        return ExitCode::Mismatch;
    case Outcome::Refused:
        return ExitCode::ImageRefused;
    case Outcome::NoReply:
    case Outcome::WriteFailed:
    case Outcome::Released:
    case Outcome::Incomplete:
    case Outcome::Cancelled:
        return communication(r.operation->outcome);
    }
    return ExitCode::Communication;
}

void Station::interrupt(int signalNumber)
{
    if (finished_)
        return;
    const bool again = signal_ != 0;
    if (choosing_) {
        signal_ = signalNumber;
        summary_.signal = signal_;
        tell([&](StationOutput& o) { o.stopping(signalNumber, again); });
        choosing_ = false;
        waitLimit_.stop();
        RunProblem problem;
        problem.kind = RunProblem::Kind::Interrupted;
        problem.code = interruptionCode();
        fail(problem);
        return;
    }
    for (auto& run : runs_) {
        if (!run || run->isFinished())
            continue;
        if (again)
            run->abandon();
        else
            run->requestCancel();
    }
    // What a run posted before it saw the cancel is told before the stop: a stage line after
    // the stop line would stand for a report that is never sent.
    for (auto& run : runs_) {
        if (run)
            QCoreApplication::sendPostedEvents(run.get(), QEvent::MetaCall);
    }
    // Every run ended meanwhile: the summary has been told and stands.
    if (finished_)
        return;
    if (!again)
        signal_ = signalNumber;
    summary_.signal = signal_;
    tell([&](StationOutput& o) { o.stopping(signalNumber, again); });
}

void Station::fail(RunProblem problem)
{
    summary_.problem = std::move(problem);
    finish();
}

void Station::finish()
{
    if (finished_)
        return;
    finished_ = true;
    ExitCode code = ExitCode::Ok;
    if (summary_.problem)
        code = summary_.problem->code;
    if (options_.command != Command::List) {
        for (const DeviceOutcome& device : summary_.devices)
            code = mostSevere(code, device.code);
    }
    if (signal_)
        code = mostSevere(code, interruptionCode());
    summary_.code = code;
    tell([&](StationOutput& o) { o.finished(summary_); });
    // Queued: finish() may run before the loop has started (a refusal in begin()).
    QMetaObject::invokeMethod(&loop_, "quit", Qt::QueuedConnection);
}
