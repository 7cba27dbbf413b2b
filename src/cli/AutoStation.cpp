// SPDX-FileCopyrightText: 2026 ZELMORA BootLoader developers
// SPDX-License-Identifier: Apache-2.0

#include "AutoStation.h"

#include "DeviceSelector.h"
#include "OpenRefusal.h"
#include "Station.h"
#include "StationStart.h"

#include <algorithm>

namespace {

// The grace's last look comes a little after it ends, so that the refusal it meets is final.
constexpr std::chrono::milliseconds kGraceMargin{50};

// A port is a socket on the bench; a device whose port the system does not tell is known by
// its node alone.
QString unitKey(const HidDeviceInfo& info)
{
    return info.port.isEmpty() ? info.path : info.port;
}

// One appearance of a device node: a unit unplugged and plugged in again between two looks
// usually gets the node it had, and is still a new unit.
QString nodeKey(const HidDeviceInfo& info)
{
    return QStringLiteral("%1#%2").arg(info.path).arg(info.appearance);
}

} // namespace

AutoStation::AutoStation(HidCtl& controller, StationOptions options,
                         std::chrono::milliseconds replyTimeout, QObject* parent)
    : QObject(parent), controller_(controller), options_(std::move(options)),
      replyTimeout_(replyTimeout), refused_(controller)
{
    connect(&refused_, &RefusedDevices::retried, this, &AutoStation::lookAtDevices);
    summary_.command = options_.command;
    summary_.totals.emplace();
    runFor_.setSingleShot(true);
    connect(&runFor_, &QTimer::timeout, this, [this] {
        stopTaking();
        finishIfIdle();
    });
    connect(&controller_, &HidCtl::deviceChange, this, &AutoStation::lookAtDevices);
    connect(&controller_, &HidCtl::deviceRemoved, this, &AutoStation::onDeviceRemoved);
}

AutoStation::~AutoStation()
{
    // The log first: a record's answer still on its way is not delivered to a unit that has
    // gone. Then the units still going (the caller gave up on run()) end before their
    // devices go.
    log_.reset();
    units_.clear();
}

ExitCode AutoStation::run()
{
    // Queued behind the controller's own first look, so the list is filled in by then.
    QMetaObject::invokeMethod(this, &AutoStation::begin, Qt::QueuedConnection);
    loop_.exec();
    return summary_.code;
}

void AutoStation::begin()
{
    if (finished_)
        return;
    if ((options_.command == Command::Program || options_.command == Command::Verify) &&
        !loadImage())
        return;
    if (!openAuditLog())
        return;
    started_ = true;
    taking_ = true;
    // A station restarted by its service manager must not run again the units it has just
    // finished: what is plugged in now waits for its replug.
    std::vector<DeviceLabel> leftAlone;
    if (!options_.includePresent) {
        const DeviceSelector bootloader;
        for (const HidDevice* device : controller_.devices()) {
            const HidDeviceInfo& info = device->info();
            if (bootloader.isBootloader(info) && inScope(info)) {
                ledger_.presentAtStart(unitKey(info), nodeKey(info));
                leftAlone.push_back(DeviceLabel::of(info));
            }
        }
        std::sort(leftAlone.begin(), leftAlone.end(),
                  [](const auto& a, const auto& b) { return a.port < b.port; });
    }
    tell([&](StationOutput& o) { o.autoStarted(leftAlone); });
    if (finished_) // stopped at once
        return;
    if (options_.runFor)
        runFor_.start(*options_.runFor);
    lookAtDevices();
}

bool AutoStation::loadImage()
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

bool AutoStation::openAuditLog()
{
    if (std::optional<RunProblem> problem = openStationLog(options_, openLog_, log_)) {
        fail(*problem);
        return false;
    }
    return true;
}

void AutoStation::fail(RunProblem problem)
{
    summary_.code = mostSevere(summary_.code, problem.code);
    summary_.problem = std::move(problem);
    finish();
}

bool AutoStation::inScope(const HidDeviceInfo& info) const
{
    if (!options_.ports.isEmpty() || !options_.serials.isEmpty())
        return options_.ports.contains(info.port) || options_.serials.contains(info.serial);
    return options_.all;
}

void AutoStation::lookAtDevices()
{
    if (!started_ || finished_)
        return;
    const DeviceSelector bootloader;
    std::map<QString, HidDeviceInfo> present; // by port, so units start in port order
    for (const HidDevice* device : controller_.devices()) {
        const HidDeviceInfo& info = device->info();
        if (bootloader.isBootloader(info) && inScope(info))
            present.emplace(unitKey(info), info);
    }
    for (const QString& key : ledger_.ports()) {
        if (!present.count(key)) {
            // A unit unplugged mid-run: its run lets go of it (deviceRemoved) and records
            // it; it is run from the start when it comes back.
            ledger_.vanished(key);
            grace_.erase(key);
        }
    }
    for (const auto& [key, info] : present) {
        if (!taking_)
            return;
        if (ledger_.seen(key, nodeKey(info)))
            startUnit(key, info);
    }
}

bool AutoStation::withinGrace(const QString& key, const QString& node)
{
    auto it = grace_.find(key);
    if (it == grace_.end() || it->second.node != node) {
        it = grace_.insert_or_assign(key, Grace{node, {}}).first;
        it->second.since.start();
    }
    const std::chrono::milliseconds elapsed(it->second.since.elapsed());
    if (elapsed >= Station::kAccessGrace)
        return false;
    // The refused node is dropped from the list; udev's notice once its rule has run brings it
    // back, and if none comes the look at the grace's end takes the refusal as final.
    refused_.retryIn(Station::kAccessGrace + kGraceMargin - elapsed);
    return true;
}

void AutoStation::startUnit(const QString& key, const HidDeviceInfo& info)
{
    UnitRunner::Setup setup;
    setup.label = DeviceLabel::of(info);
    setup.options = options_;
    setup.image = image_;
    setup.imageInfo = summary_.image;
    setup.log = log_.get();
    setup.replyTimeout = replyTimeout_;
    setup.ruleFolders = ruleFolders_;

    // Known from the USB serial string: a unit of another model is not even opened.
    const bool wrongModel =
        !options_.expectModel.isEmpty() && !info.serial.startsWith(options_.expectModel);
    HidDevice* device = nullptr;
    std::optional<SystemError> failure;
    if (!wrongModel) {
        for (const HidDevice* listed : controller_.devices()) {
            if (listed->info().sameNodeAs(info))
                device = const_cast<HidDevice*>(listed);
        }
        if (!device || !controller_.reserve(device)) {
            ledger_.notStarted(key);
            return;
        }
        failure = device->open();
        const bool refused = failure && permissionRefused(*failure);
        if (refused && withinGrace(key, nodeKey(info))) {
            // udev may set the node's permissions a moment after it appears.
            refused_.forget(*device);
            ledger_.notStarted(key);
            return;
        }
        grace_.erase(key);
    }

    setup.label.unit = setup.unit = ++summary_.totals->units;
    const DeviceLabel label = setup.label;
    tell([&](StationOutput& o) { o.devicesChosen({label}); });
    if (options_.units && label.unit >= *options_.units)
        stopTaking();
    const bool usable = device && !failure;
    auto runner = std::make_unique<UnitRunner>(usable ? device : nullptr, std::move(setup),
                                               outputs_);
    UnitRunner* r = runner.get();
    connect(r, &UnitRunner::finished, this,
            [this, r](const DeviceOutcome& outcome) { onUnitFinished(r, outcome); });
    connect(r, &UnitRunner::auditLogFailed, this, &AutoStation::onAuditLogFailed);
    units_.emplace(r, Running{std::move(runner), key, device});
    if (usable) {
        r->start();
        return;
    }
    // Nothing was sent to it; it ends here.
    DeviceRunResult result;
    result.attach =
        wrongModel ? OperationResult::refused(Refusal::WrongModel) : refusalOf(*failure);
    r->finishUnopened(result);
}

void AutoStation::onDeviceRemoved(HidDevice* device)
{
    for (const auto& [r, unit] : units_) {
        if (unit.device == device && !r->isFinished())
            r->deviceGone();
    }
}

void AutoStation::onUnitFinished(UnitRunner* runner, const DeviceOutcome& outcome)
{
    auto node = units_.extract(runner);
    if (node.mapped().device)
        controller_.release(node.mapped().device);
    UnitTotals& totals = *summary_.totals;
    totals.attempts += outcome.attempts;
    ++(outcome.code == ExitCode::Ok ? totals.passed : totals.failed);
    ++totals.byStatus[outcome.code];
    summary_.code = mostSevere(summary_.code, outcome.code);
    // Called from the runner's own signal: it goes once that is over.
    node.mapped().runner.release()->deleteLater();
    ledger_.finished(node.mapped().key);
    if (taking_)
        lookAtDevices(); // a unit plugged into this port while its predecessor was ending
    else
        finishIfIdle();
}

void AutoStation::onAuditLogFailed(const QString& why)
{
    if (std::exchange(logFailed_, true))
        return;
    // No unit is started without its record: the station takes no new unit, finishes those
    // under way and ends with 8.
    tell([&](StationOutput& o) { o.auditLogFailed(why); });
    stopTaking();
    finishIfIdle();
}

void AutoStation::interrupt(int signalNumber)
{
    if (finished_)
        return;
    const bool again = signal_ != 0;
    if (!again)
        signal_ = signalNumber;
    summary_.signal = signal_;
    tell([&](StationOutput& o) { o.stopping(signalNumber, again); });
    stopTaking();
    for (const auto& [r, unit] : units_) {
        if (!r->isFinished())
            r->interrupt(signal_, again);
    }
    finishIfIdle();
}

void AutoStation::stopTaking()
{
    taking_ = false;
    runFor_.stop();
}

void AutoStation::finishIfIdle()
{
    if (!taking_ && units_.empty())
        finish();
}

void AutoStation::finish()
{
    if (finished_)
        return;
    finished_ = true;
    taking_ = false;
    runFor_.stop();
    if (logFailed_) {
        summary_.code = mostSevere(summary_.code, ExitCode::AuditLog);
        if (!summary_.problem) {
            RunProblem problem;
            problem.kind = RunProblem::Kind::AuditLog;
            problem.code = ExitCode::AuditLog;
            problem.files = QStringList{options_.logFile};
            problem.detail = log_ ? log_->failure() : QString();
            summary_.problem = problem;
        }
    }
    tell([&](StationOutput& o) { o.finished(summary_); });
    // Queued: finish() may run before the loop has started.
    QMetaObject::invokeMethod(&loop_, "quit", Qt::QueuedConnection);
}
