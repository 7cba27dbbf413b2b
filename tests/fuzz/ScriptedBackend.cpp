// SPDX-FileCopyrightText: 2026 ZELMORA BootLoader developers
// SPDX-License-Identifier: Apache-2.0

#include "ScriptedBackend.h"

#include <QMetaObject>
#include <QTimer>

#include <algorithm>
#include <cerrno>

namespace {

// A thin handle that passes calls to the backend along with the generation it was opened under.
// After a replug the backend's generation is higher, so an old handle keeps failing with ENODEV
// even though a bootloader is present.
class ScriptedConnection : public HidConnection
{
public:
    ScriptedConnection(ScriptedBackend& backend, int generation)
        : backend_(backend), generation_(generation)
    {
    }
    // Pairs with the count raised in open(), which idle() relies on. It uses the backend and takes
    // its mutex, so the backend must outlive every connection.
    ~ScriptedConnection() override { backend_.connectionClosed(); }
    ReportLengths reportLengths() const override { return backend_.lengths(); }
    bool setInputBufferCount(int) override { return true; }
    std::optional<SystemError> write(std::span<const std::uint8_t> report) override
    {
        // The backend returns 0 for success and an error code otherwise.
        if (const int code = backend_.write(generation_, report))
            return SystemError{code, SystemError::Action::Write};
        return std::nullopt;
    }
    ReadResult read(std::span<std::uint8_t> buffer) override
    {
        return backend_.read(generation_, buffer);
    }
    ReadyHandle readyHandle() const override { return backend_.readyHandle(); }

private:
    ScriptedBackend& backend_;
    int generation_;
};

// The generation is part of the path, so a path listed before a replug no longer opens:
// "scripted:1" is refused once the device is "scripted:2".
QString bootloaderPath(int generation)
{
    return QStringLiteral("scripted:%1").arg(generation);
}

} // namespace

ScriptedBackend::ScriptedBackend(protocol::InfoValues info, std::size_t flashSize,
                                 ReportLengths lengths, std::chrono::milliseconds timeout,
                                 std::chrono::microseconds latency, std::deque<Step> script)
    : core_(info, flashSize), lengths_(lengths), timeout_(timeout), latency_(latency),
      script_(std::move(script))
{
}

ScriptedBackend::~ScriptedBackend() = default;

std::vector<HidDeviceInfo> ScriptedBackend::enumerate()
{
    std::lock_guard lock(mutex_);
    std::vector<HidDeviceInfo> list;
    if (plugged_)
        list.push_back({bootloaderPath(generation_), QStringLiteral("BOOTLOADER"),
                        QStringLiteral("ZELMORA"), QStringLiteral("KX312"), QString()});
    for (int k = 0; k < keyboards_; ++k)
        list.push_back({QStringLiteral("keyboard:%1").arg(k), QStringLiteral("USB Keyboard"),
                        QStringLiteral("ACME"), QString(), QString()});
    return list;
}

OpenResult ScriptedBackend::open(const QString& path)
{
    std::lock_guard lock(mutex_);
    if (!plugged_ || path != bootloaderPath(generation_))
        return SystemError{ENOENT, SystemError::Action::Open};
    // Replies queued for an earlier connection are dropped, so a new one does not start by reading
    // old answers.
    replies_.clear();
    signalNextReply();
    ++connections_;
    return std::make_unique<ScriptedConnection>(*this, generation_);
}

// Queued, so listeners run from the event loop and not inside the call that changed the devices,
// which may be a write() in progress.
void ScriptedBackend::announce()
{
    QMetaObject::invokeMethod(this, &HidBackend::devicesChanged, Qt::QueuedConnection);
}

// Does nothing if a bootloader is already plugged in. The inner scope ends the lock before the
// announcement.
void ScriptedBackend::plugBootloader()
{
    {
        std::lock_guard lock(mutex_);
        if (plugged_)
            return;
        plugged_ = true;
        ++generation_;
        replies_.clear();
        signalNextReply();
    }
    announce();
}

// Unread replies are lost with the device. The generation stays as it is; plugged_ alone makes
// reads and writes fail until the next plug raises it.
void ScriptedBackend::unplugBootloader()
{
    {
        std::lock_guard lock(mutex_);
        if (!plugged_)
            return;
        plugged_ = false;
        replies_.clear();
        signalNextReply();
    }
    announce();
}

void ScriptedBackend::plugKeyboard()
{
    {
        std::lock_guard lock(mutex_);
        ++keyboards_;
    }
    announce();
}

// Runs an action after ms milliseconds. The pending count goes up before the timer starts, so
// idle() stays false throughout the wait, and the action runs outside the lock because the plug
// and unplug methods take it themselves.
void ScriptedBackend::later(int ms, std::function<void()> action)
{
    {
        std::lock_guard lock(mutex_);
        ++timersPending_;
    }
    QTimer::singleShot(ms, this, [this, action = std::move(action)] {
        {
            std::lock_guard lock(mutex_);
            --timersPending_;
        }
        action();
    });
}

// Marks go into the same list as reports and deliveries, so their positions show which of those
// belong to the run.
void ScriptedBackend::mark(Event::Type type)
{
    std::lock_guard lock(mutex_);
    events_.push_back({type, {}});
}

std::vector<ScriptedBackend::Event> ScriptedBackend::events() const
{
    std::lock_guard lock(mutex_);
    return events_;
}

std::vector<std::uint8_t> ScriptedBackend::flash() const
{
    std::lock_guard lock(mutex_);
    return core_.flash();
}

// A reply that is queued but not yet due also counts as outstanding, as does a timer that has not
// fired.
bool ScriptedBackend::idle() const
{
    std::lock_guard lock(mutex_);
    // Replies nobody has the device open to read stay where they are.
    return (replies_.empty() || connections_ == 0) && timersPending_ == 0;
}

void ScriptedBackend::connectionClosed()
{
    std::lock_guard lock(mutex_);
    --connections_;
}

int ScriptedBackend::writes() const
{
    std::lock_guard lock(mutex_);
    return writes_;
}

// Under the lock it picks the script step, lets the core handle the report and queues the reply;
// plugging, unplugging and closing wait until the lock is released. Returns 0 or an error code.
int ScriptedBackend::write(int generation, std::span<const std::uint8_t> report)
{
    enum class After { Nothing, Unplug, UnplugLater, Replug, Keyboard, Close } after = After::Nothing;
    int afterMs = 0;
    {
        std::lock_guard lock(mutex_);
        // Attempts that fail are counted too. A write to a device that has gone uses up no script
        // step.
        ++writes_;
        if (!plugged_ || generation != generation_)
            return ENODEV;
        Step step;
        if (!script_.empty()) {
            // A step's skip counts the writes to leave alone first: with skip 2, two writes get
            // the default step and the third takes this one. Once the script is empty, each write
            // gets the default step.
            if (script_.front().skip > 0) {
                --script_.front().skip;
            } else {
                step = std::move(script_.front());
                script_.pop_front();
            }
        }
        // Gives 1 to 130, never the 0 that means success. It returns before the report is recorded
        // or handled, so the device's memory is untouched.
        if (step.kind == Kind::WriteFailure)
            return 1 + step.param % 130;

        events_.push_back({Event::Report, {report.begin(), report.end()}});
        // The core acts on the report even when the step then drops, delays or spoils the reply,
        // so a write can reach the memory without the program hearing of it.
        std::optional<BootloaderCore::Payload> reply = core_.handle(report);
        Clock::duration delay = latency_;
        switch (step.kind) {
        case Kind::NoReply:
            reply.reset();
            break;
        case Kind::Late:
            // Falls due 40 ms after the timeout: with a timeout of 25 ms the reply is ready at 65
            // ms.
            delay = timeout_ + std::chrono::milliseconds(40);
            break;
        case Kind::WrongCode:
            if (reply)
                (*reply)[0] = std::uint8_t(step.param);
            break;
        case Kind::Truncate:
            // The size ranges from 0 to the full payload inclusive, so the reply may end up empty
            // or keep its whole length.
            if (reply)
                reply->resize(step.param % (protocol::kPayloadSize + 1));
            break;
        case Kind::XorData:
            if (reply) {
                // Only bytes from ReadData onward are altered, and a 0 in the step leaves its byte
                // correct. Extra step bytes are ignored when the reply is shorter.
                for (std::size_t k = 0; k < step.bytes.size() &&
                                        protocol::in::ReadData + k < reply->size(); ++k)
                    (*reply)[protocol::in::ReadData + k] ^= step.bytes[k];
            }
            break;
        case Kind::Unplug:
            reply.reset();
            after = After::Unplug;
            break;
        case Kind::ReplyThenUnplug:
            // The reply is queued as usual but is lost if the unplug, 0 to 19 ms later, comes
            // before it is read.
            after = After::UnplugLater;
            afterMs = step.param % 20;
            break;
        case Kind::UnplugReplug:
            reply.reset();
            after = After::Replug;
            afterMs = step.param % 100;
            break;
        case Kind::Keyboard:
            after = After::Keyboard;
            afterMs = step.param % 20;
            break;
        case Kind::Close:
            after = After::Close;
            afterMs = step.param % 30;
            break;
        // Queues an unrequested info reply ahead of the real one. The step's bytes fill payload
        // bytes 1 to 15, which takes in all three device values; any not supplied stay 0.
        case Kind::ExtraInfo: {
            BootloaderCore::Payload info(protocol::kPayloadSize, 0);
            info[protocol::in::Code] = 0x80;
            for (std::size_t k = 0; k < step.bytes.size() && k < 15; ++k)
                info[1 + k] = step.bytes[k];
            // Byte 0 of a report stands before the payload, so payload byte k is report byte k +
            // 1.
            std::vector<std::uint8_t> r{0};
            r.insert(r.end(), info.begin(), info.end());
            replies_.push_back({Clock::now() + delay, std::move(r)});
            break;
        }
        case Kind::Slow:
            delay += std::chrono::milliseconds(step.param % 15);
            break;
        default:
            break;
        }
        if (reply) {
            std::vector<std::uint8_t> r{0};
            r.insert(r.end(), reply->begin(), reply->end());
            // Replies leave in order: one never overtakes an earlier, later-timed one.
            const Clock::time_point ready =
                std::max(Clock::now() + delay,
                         replies_.empty() ? Clock::time_point{} : replies_.back().ready);
            replies_.push_back({ready, std::move(r)});
        }
        signalNextReply();
    }
    // The lock has to be gone by now, since these actions take it again.
    switch (after) {
    case After::Nothing:
        break;
    case After::Unplug:
        unplugBootloader();
        break;
    case After::UnplugLater:
        later(afterMs, [this] { unplugBootloader(); });
        break;
    case After::Replug:
        // The unplug comes first because plugBootloader() returns early while a device is plugged
        // in; the later plug then starts a new generation.
        unplugBootloader();
        later(afterMs, [this] { plugBootloader(); });
        break;
    case After::Keyboard:
        later(afterMs, [this] { plugKeyboard(); });
        break;
    case After::Close:
        later(afterMs, [this] {
            // Tested when the timer fires, not when it is set, so the callback in place at that
            // moment is the one used.
            if (closeWindow)
                closeWindow();
        });
        break;
    }
    return 0;
}

// Never waits: it gives ENODEV for a device that is gone or replaced, an empty result when no
// reply is due, or one report.
ReadResult ScriptedBackend::read(int generation, std::span<std::uint8_t> buffer)
{
    std::lock_guard lock(mutex_);
    if (!plugged_ || generation != generation_)
        return {0, SystemError{ENODEV, SystemError::Action::Read}};
    // Only the front reply is looked at, so one that is not yet due holds back those behind it.
    if (replies_.empty() || replies_.front().ready > Clock::now())
        return {};
    std::vector<std::uint8_t> report = std::move(replies_.front().report);
    replies_.pop_front();
    signalNextReply();
    // A report longer than the buffer is cut and the remainder is lost, as it has already left the
    // queue. A 16-byte buffer gets 16 bytes, of which 15 are recorded as delivered payload. The
    // minimum with 1 below keeps the range valid when n is 0.
    const std::size_t n = std::min(report.size(), buffer.size());
    std::copy_n(report.begin(), n, buffer.begin());
    // What the program can see of it: the payload its handler gets.
    events_.push_back({Event::Delivered,
                       {report.begin() + std::ptrdiff_t(std::min<std::size_t>(1, n)),
                        report.begin() + std::ptrdiff_t(n)}});
    return {n, std::nullopt};
}

// Must be called with mutex_ held after each change to replies_ or plugged_, so that the ready
// signal matches the front reply's due time and whether the device is gone.
void ScriptedBackend::signalNextReply()
{
    ready_.follow(!plugged_,
                  replies_.empty() ? std::nullopt : std::optional(replies_.front().ready));
}
