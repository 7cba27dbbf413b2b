// SPDX-FileCopyrightText: 2026 ZELMORA BootLoader developers
// SPDX-License-Identifier: Apache-2.0

#include "SessionRig.h"

#include <QTest>

#include <algorithm>

namespace {
// Any value other than Byte is reported as "Report".
const char* unitName(ProgressUnit unit)
{
    return unit == ProgressUnit::Byte ? "Byte" : "Report";
}
} // namespace

// The names become part of the recorded event strings, and advances() searches for them, so both
// sides must use this function. The switch has no default, which lets the compiler warn when a new
// stage is not handled; a value outside the enumeration gives "?".
QString stageName(Stage stage)
{
    switch (stage) {
    case Stage::Erase:
        return QStringLiteral("Erase");
    case Stage::Write:
        return QStringLiteral("Write");
    case Stage::Read:
        return QStringLiteral("Read");
    case Stage::Verify:
        return QStringLiteral("Verify");
    }
    return QStringLiteral("?");
}

QString stageEndName(StageEnd how)
{
    switch (how) {
    case StageEnd::Done:
        return QStringLiteral("Done");
    case StageEnd::NoReply:
        return QStringLiteral("NoReply");
    case StageEnd::WriteFailed:
        return QStringLiteral("WriteFailed");
    case StageEnd::Released:
        return QStringLiteral("Released");
    case StageEnd::Cancelled:
        return QStringLiteral("Cancelled");
    }
    return QStringLiteral("?");
}

// Returns string literals, so the pointer stays valid for the whole run and nobody has to free it.
const char* outcomeName(Outcome outcome)
{
    switch (outcome) {
    case Outcome::Done:
        return "Done";
    case Outcome::Verified:
        return "Verified";
    case Outcome::Mismatch:
        return "Mismatch";
    case Outcome::Refused:
        return "Refused";
    case Outcome::NoReply:
        return "NoReply";
    case Outcome::WriteFailed:
        return "WriteFailed";
    case Outcome::Released:
        return "Released";
    case Outcome::Cancelled:
        return "Cancelled";
    case Outcome::Incomplete:
        return "Incomplete";
    }
    return "?";
}

const char* refusalName(Refusal refusal)
{
    switch (refusal) {
    case Refusal::None:
        return "None";
    case Refusal::NoBootloader:
        return "NoBootloader";
    case Refusal::NoAccess:
        return "NoAccess";
    case Refusal::OpenFailed:
        return "OpenFailed";
    case Refusal::InUse:
        return "InUse";
    case Refusal::WrongModel:
        return "WrongModel";
    case Refusal::NothingToCompare:
        return "NothingToCompare";
    case Refusal::AuditLog:
        return "AuditLog";
    case Refusal::EmptyImage:
        return "EmptyImage";
    case Refusal::NothingToWrite:
        return "NothingToWrite";
    case Refusal::TooLarge:
        return "TooLarge";
    case Refusal::BadReadLength:
        return "BadReadLength";
    }
    return "?";
}

// Stores one line per call in the order of the calls, for example "start Write 1024 Byte", so that
// a test can compare a whole run as a list of strings.
void RecordingObserver::stageStarted(Stage stage, std::uint64_t count, ProgressUnit unit)
{
    events << QStringLiteral("start %1 %2 %3").arg(stageName(stage)).arg(count).arg(unitName(unit));
}

void RecordingObserver::advanced(Stage stage, std::uint64_t bytesDone)
{
    events << QStringLiteral("advance %1 %2").arg(stageName(stage)).arg(bytesDone);
    // The event is recorded before the callback runs, so a callback that looks at the events
    // already finds this one. An unset callback is skipped.
    if (onAdvance)
        onAdvance(stage, bytesDone);
}

void RecordingObserver::stageEnded(Stage stage, StageEnd how)
{
    events << QStringLiteral("end %1 %2").arg(stageName(stage), stageEndName(how));
}

// Leaves out the progress lines, whose number depends on the amount of data, and keeps starts and
// ends in their order.
QStringList RecordingObserver::stages() const
{
    QStringList lines;
    for (const QString& e : events) {
        if (!e.startsWith(QStringLiteral("advance ")))
            lines << e;
    }
    return lines;
}

int RecordingObserver::advances(Stage stage) const
{
    // The blank at the end makes the match cover the whole stage name and not just its beginning.
    const QString prefix = QStringLiteral("advance %1 ").arg(stageName(stage));
    return int(std::count_if(events.begin(), events.end(),
                             [&](const QString& e) { return e.startsWith(prefix); }));
}

SessionRig::SessionRig() = default;

// Returns only after the controller has listed the device, running the event loop for up to five
// seconds. On a timeout it warns and still returns the device; a later reserve() then finds
// nothing and gives null.
std::shared_ptr<VirtualDevice> SessionRig::plug(VirtualDeviceConfig config)
{
    auto device = backend.plug(std::move(config));
    const QString path = device->path();
    const bool listed = QTest::qWaitFor(
        [&] {
            const auto present = controller.devices();
            return std::any_of(present.begin(), present.end(),
                               [&](const HidDevice* d) { return d->info().path == path; });
        },
        5000);
    if (!listed)
        qWarning("the controller did not list the plugged device");
    return device;
}

VirtualDeviceConfig SessionRig::bootloader(std::uint32_t imageStart, std::uint32_t readLength,
                                           std::uint32_t verifyEnd)
{
    VirtualDeviceConfig config;
    config.info = {imageStart, readLength, verifyEnd};
    return config;
}

// The virtual device and the controller's entry are different objects, so they are matched by
// path. Null means that the path is not listed or that the controller refused the reservation.
HidDevice* SessionRig::reserve(const VirtualDevice& device)
{
    const QString path = device.path();
    for (const HidDevice* listed : controller.devices()) {
        if (listed->info().path == path) {
            // The list hands out const pointers, while reserving needs a mutable one.
            auto* d = const_cast<HidDevice*>(listed);
            return controller.reserve(d) ? d : nullptr;
        }
    }
    return nullptr;
}

// Only constructs the session and does not attach it. The device is dereferenced, so it must not
// be null.
std::unique_ptr<DeviceSession> SessionRig::session(HidDevice* device,
                                                   std::chrono::milliseconds timeout)
{
    return std::make_unique<DeviceSession>(*device, timeout);
}

// Reserves, builds a session and attaches it in one go. Null means that one of these steps failed;
// a test that needs the exact outcome has to call them one by one.
std::unique_ptr<DeviceSession> SessionRig::attach(const std::shared_ptr<VirtualDevice>& device)
{
    HidDevice* hid = reserve(*device);
    if (!hid)
        return nullptr;
    auto s = session(hid);
    if (s->attach().outcome != Outcome::Done)
        return nullptr;
    return s;
}

void SessionRig::releaseAll(DeviceSession& session)
{
    // Fetched before the release, so the pointer is at hand whatever release() does to the
    // session. The session lets go first, and the reservation is returned to the controller after
    // that.
    HidDevice* device = session.device();
    session.release();
    if (device)
        controller.release(device);
}

// Produces the same bytes for the same size and seed on every run, and a shorter image is the
// beginning of a longer one with the same seed.
std::vector<std::uint8_t> patternImage(std::size_t size, unsigned seed)
{
    std::vector<std::uint8_t> bytes(size);
    std::uint32_t x = seed * 2654435761u + 12345u;
    for (auto& b : bytes) {
        // A linear congruential step that relies on 32-bit unsigned wraparound. With seed 0, x
        // starts at 12345 and becomes 87628868, whose top byte is 5. The top byte is used because
        // the low bits of such a generator repeat after short periods.
        x = x * 1664525u + 1013904223u;
        b = std::uint8_t(x >> 24);
    }
    return bytes;
}

// Gives offset and count of each read command in the order received, so a test can check how a
// range was split into requests.
std::vector<std::pair<int, int>> readRequests(const VirtualDevice& device)
{
    std::vector<std::pair<int, int>> requests;
    for (const protocol::Report& r : device.received()) {
        const protocol::Request req = protocol::parseRequest(r);
        if (req.command == std::uint8_t(protocol::CommandCode::CMD_Read))
            requests.emplace_back(req.offset, req.count);
    }
    return requests;
}

// Counts by the command byte alone, so repeated requests with different arguments are all
// included.
int countCommand(const VirtualDevice& device, protocol::CommandCode code)
{
    const auto reports = device.received();
    return int(std::count_if(reports.begin(), reports.end(), [&](const protocol::Report& r) {
        return r[protocol::out::Command] == std::uint8_t(code);
    }));
}
