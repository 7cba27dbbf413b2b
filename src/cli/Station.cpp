// SPDX-FileCopyrightText: 2026 ZELMORA BootLoader developers
// SPDX-License-Identifier: Apache-2.0

#include "Station.h"

#include "DeviceSelector.h"
#include "OpenRefusal.h"
#include "ReadOutFileName.h"
#include "StationStart.h"
#include "UnitOutcome.h"

#include <QCoreApplication>

#include <algorithm>
#include <csignal>
#include <set>

Station::Station(HidCtl& controller, StationOptions options,
                 std::chrono::milliseconds replyTimeout, QObject* parent)
    : QObject(parent), controller_(controller), options_(std::move(options)),
      replyTimeout_(replyTimeout), refused_(controller)
{
    summary_.command = options_.command;
    waitLimit_.setSingleShot(true);
    connect(&waitLimit_, &QTimer::timeout, this, [this] {
        waitedOut_ = true;
        lookAtDevices();
    });
    // The refused devices were dropped from the list; a notice for them may never come, so the
    // list is looked at again once the grace is over.
    connect(&refused_, &RefusedDevices::due, this, [this] { graceOver_ = true; });
    connect(&refused_, &RefusedDevices::retried, this, &Station::lookAtDevices);
    // Hot-plug notices, never polling: the controller raises these on the system's events.
    connect(&controller_, &HidCtl::deviceChange, this, &Station::lookAtDevices);
    connect(&controller_, &HidCtl::deviceRemoved, this, &Station::onDeviceRemoved);
}

Station::~Station()
{
    // The log first: a record's answer still on its way is not delivered to a unit that has
    // gone. Then the units still going (the caller gave up on run()) end before their
    // devices go.
    log_.reset();
    units_.clear();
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
    if (!openAuditLog())
        return;
    choosing_ = true;
    if (options_.wait)
        waitLimit_.start(*options_.wait);
    lookAtDevices();
}

bool Station::loadImage()
{
    StationImage image;
    if (std::optional<RunProblem> problem = loadStationImage(options_, image)) {
        fail(*problem);
        return false;
    }
    summary_.image = image.info;
    image_ = std::move(image.bytes);
    tell([&](StationOutput& o) { o.imageLoaded(*summary_.image); });
    return true;
}

bool Station::openAuditLog()
{
    if (std::optional<RunProblem> problem = openStationLog(options_, openLog_, log_)) {
        fail(*problem);
        return false;
    }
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
        refused_.stop();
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
        // Known from the USB serial string: a unit of another model is not even opened.
        if (!options_.expectModel.isEmpty() && !info.serial.startsWith(options_.expectModel)) {
            o.refusedBefore = Refusal::WrongModel;
            opened_.push_back(o);
            continue;
        }
        for (const HidDevice* listed : controller_.devices()) {
            if (listed->info().path == info.path)
                o.device = const_cast<HidDevice*>(listed);
        }
        if (o.device && !controller_.reserve(o.device))
            o.device = nullptr;
        if (o.device)
            o.failure = o.device->open();
        const bool refused = o.failure && permissionRefused(*o.failure);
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
            refused_.forget(*o.device);
        else
            controller_.release(o.device);
    }
    opened_.clear();
    // Counted from the first refusal: a look already due stays due.
    refused_.retryIn(std::min(kAccessGrace, std::chrono::duration_cast<std::chrono::milliseconds>(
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
        HidDevice* device = opened_[i].device;
        DeviceOutcome placeholder;
        placeholder.device = labels[i];
        summary_.devices.push_back(placeholder);
        const bool usable = device && !opened_[i].failure;
        UnitRunner::Setup setup;
        setup.label = labels[i];
        setup.options = options_;
        setup.image = image_;
        setup.imageInfo = summary_.image;
        setup.log = log_.get();
        setup.replyTimeout = replyTimeout_;
        setup.ruleFolders = ruleFolders_;
        setup.unit = 0; // numbered in automatic mode only
        setup.stageHook = stageHook_;
        if (options_.command == Command::Read)
            setup.readOutFile = readOutFiles_[i];
        auto unit = std::make_unique<UnitRunner>(usable ? device : nullptr, std::move(setup),
                                                 outputs_);
        connect(unit.get(), &UnitRunner::finished, this,
                [this, i](const DeviceOutcome& outcome) { onUnitFinished(i, outcome); });
        connect(unit.get(), &UnitRunner::auditLogFailed, this, &Station::onAuditLogFailed);
        units_.push_back(std::move(unit));
        reserved_.push_back(device);
        if (!usable)
            unopened.push_back(i);
        ++running_;
    }
    for (auto& unit : units_) {
        if (unit->device())
            unit->start();
    }
    // The devices that were never opened end here; nothing was sent to them.
    for (const std::size_t i : unopened) {
        DeviceRunResult result;
        if (opened_[i].refusedBefore != Refusal::None) {
            result.attach = OperationResult::refused(opened_[i].refusedBefore);
        } else if (const std::optional<SystemError>& failure = opened_[i].failure) {
            result.attach = refusalOf(*failure);
        } else {
            // Gone (or taken) between the look and the opening.
            result.attach.outcome = Outcome::Released;
        }
        units_[i]->finishUnopened(result);
    }
    if (running_ == 0)
        finish();
}

void Station::onDeviceRemoved(HidDevice* device)
{
    for (auto& unit : units_) {
        if (unit->device() == device && !unit->isFinished())
            unit->deviceGone();
    }
}

void Station::onUnitFinished(std::size_t index, const DeviceOutcome& outcome)
{
    summary_.devices[index] = outcome;
    if (HidDevice* device = std::exchange(reserved_[index], nullptr))
        controller_.release(device);
    if (--running_ == 0)
        finish();
}

void Station::onAuditLogFailed(const QString& why)
{
    if (std::exchange(logFailed_, true))
        return;
    tell([&](StationOutput& o) { o.auditLogFailed(why); });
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
        problem.code = interruptionCode(signal_);
        fail(problem);
        return;
    }
    for (auto& unit : units_) {
        if (!unit->isFinished())
            unit->interrupt(again ? signal_ : signalNumber, again);
    }
    // What a run posted before it saw the cancel is told before the stop: a stage line after
    // the stop line would stand for a report that is never sent.
    for (auto& unit : units_)
        unit->deliverPosted();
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
    if (logFailed_) {
        code = mostSevere(code, ExitCode::AuditLog);
        if (!summary_.problem) {
            RunProblem problem;
            problem.kind = RunProblem::Kind::AuditLog;
            problem.code = ExitCode::AuditLog;
            problem.files = QStringList{options_.logFile};
            problem.detail = log_ ? log_->failure() : QString();
            summary_.problem = problem;
        }
    }
    if (signal_)
        code = mostSevere(code, interruptionCode(signal_));
    summary_.code = code;
    tell([&](StationOutput& o) { o.finished(summary_); });
    // Queued: finish() may run before the loop has started (a refusal in begin()).
    QMetaObject::invokeMethod(&loop_, "quit", Qt::QueuedConnection);
}
