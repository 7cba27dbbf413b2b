#include "AutoStation.h"

#include "DeviceSelector.h"
#include "Station.h"

#include <QCryptographicHash>

#include <algorithm>

namespace {

// As the station's: a larger image fits no bootloader, so it is not read at all.
constexpr std::uint64_t kMaxImageSize = 0xFFFFFF + protocol::kMaxTransfer;
// The grace's last look comes a little after it ends, so that the refusal it meets is final.
constexpr std::chrono::milliseconds kGraceMargin{50};

// A port is a socket on the bench; a device whose port the system does not tell is known by
// its node alone.
QString unitKey(const HidDeviceInfo& info)
{
    return info.port.isEmpty() ? info.path : info.port;
}

} // namespace

AutoStation::AutoStation(HidCtl& controller, StationOptions options,
                         std::chrono::milliseconds replyTimeout, QObject* parent)
    : QObject(parent), controller_(controller), options_(std::move(options)),
      replyTimeout_(replyTimeout)
{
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
    // Units still going (the caller gave up on run()) end before their devices go.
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
                ledger_.presentAtStart(unitKey(info), info.path);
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
    ImageLoadResult loaded = loadImageFile(options_.file, kMaxImageSize);
    if (!loaded.ok()) {
        RunProblem problem;
        problem.kind = RunProblem::Kind::Image;
        problem.code = ExitCode::ImageRefused;
        problem.imageError = loaded.error;
        problem.systemError = loaded.systemError;
        problem.files = QStringList{options_.file};
        summary_.problem = problem;
        summary_.code = problem.code;
        finish();
        return false;
    }
    const QByteArrayView bytes(loaded.bytes.data(), qsizetype(loaded.bytes.size()));
    summary_.image = ImageInfo{
        options_.file, loaded.bytes.size(),
        QString::fromLatin1(
            QCryptographicHash::hash(bytes, QCryptographicHash::Sha256).toHex())};
    // Read once: a file changed on disk during the run changes nothing.
    image_ = std::make_shared<const std::vector<std::uint8_t>>(std::move(loaded.bytes));
    tell([&](StationOutput& o) { o.imageLoaded(*summary_.image); });
    return true;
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
        if (ledger_.seen(key, info.path))
            startUnit(key, info);
    }
}

bool AutoStation::withinGrace(const QString& key, const QString& node)
{
    auto it = grace_.find(key);
    if (it == grace_.end() || it->second.node != node) {
        it = grace_.insert_or_assign(key, Grace{node, {}}).first;
        it->second.since.start();
        // The refused node is dropped from the list; udev's notice once its rule has run
        // brings it back, and if none comes this look takes the refusal as final.
        QTimer::singleShot(Station::kAccessGrace + kGraceMargin, Qt::PreciseTimer, this, [this] {
            controller_.lookAgain();
            lookAtDevices();
        });
    }
    return std::chrono::milliseconds(it->second.since.elapsed()) < Station::kAccessGrace;
}

void AutoStation::startUnit(const QString& key, const HidDeviceInfo& info)
{
    HidDevice* device = nullptr;
    for (const HidDevice* listed : controller_.devices()) {
        if (listed->info().path == info.path)
            device = const_cast<HidDevice*>(listed);
    }
    if (!device || !controller_.reserve(device)) {
        ledger_.notStarted(key);
        return;
    }
    const std::optional<OpenFailure> failure = device->open();
    const bool refused = failure && !failure->inUse &&
                         (failure->errorCode == EACCES || failure->errorCode == EPERM);
    if (refused && withinGrace(key, info.path)) {
        // udev may set the node's permissions a moment after it appears.
        controller_.forget(device);
        ledger_.notStarted(key);
        return;
    }
    grace_.erase(key);

    DeviceLabel label = DeviceLabel::of(info);
    label.unit = ++summary_.totals->units;
    tell([&](StationOutput& o) { o.devicesChosen({label}); });
    if (options_.units && label.unit >= *options_.units)
        stopTaking();
    if (failure) {
        const DeviceOutcome outcome = AutoUnit::unopened(label, *failure, ruleFolders_);
        controller_.release(device);
        record(outcome);
        ledger_.finished(key);
        finishIfIdle();
        return;
    }
    auto unit = std::make_unique<AutoUnit>(*device, label, options_.command, image_,
                                           replyTimeout_, outputs_, this);
    AutoUnit* u = unit.get();
    connect(u, &AutoUnit::finished, this,
            [this, u](const DeviceOutcome& outcome) { onUnitFinished(u, outcome); });
    units_.emplace(u, std::move(unit));
    unitKeys_.emplace(u, key);
    u->start();
}

void AutoStation::onDeviceRemoved(HidDevice* device)
{
    for (const auto& [u, unit] : units_) {
        if (&unit->device() == device)
            unit->deviceGone();
    }
}

void AutoStation::record(const DeviceOutcome& outcome)
{
    UnitTotals& totals = *summary_.totals;
    ++totals.attempts;
    ++(outcome.code == ExitCode::Ok ? totals.passed : totals.failed);
    ++totals.byStatus[outcome.code];
    summary_.code = mostSevere(summary_.code, outcome.code);
    tell([&](StationOutput& o) { o.deviceFinished(outcome); });
}

void AutoStation::onUnitFinished(AutoUnit* unit, const DeviceOutcome& outcome)
{
    controller_.release(&unit->device());
    record(outcome);
    const QString key = unitKeys_.at(unit);
    unitKeys_.erase(unit);
    // Called from the unit's own signal: it goes once that is over.
    units_.extract(unit).mapped().release()->deleteLater();
    ledger_.finished(key);
    if (taking_)
        lookAtDevices(); // a unit plugged into this port while its predecessor was ending
    else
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
    for (const auto& [u, unit] : units_)
        unit->stop(signal_, again);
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
    tell([&](StationOutput& o) { o.finished(summary_); });
    // Queued: finish() may run before the loop has started.
    QMetaObject::invokeMethod(&loop_, "quit", Qt::QueuedConnection);
}
