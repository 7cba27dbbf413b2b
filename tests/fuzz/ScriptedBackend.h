// SPDX-FileCopyrightText: 2026 ZELMORA BootLoader developers
// SPDX-License-Identifier: Apache-2.0

#pragma once
// A bootloader whose every reply is scripted: for each report it takes, the next step of the
// script says whether a reply comes, when, with which code, length and data, and whether the
// device goes away (and comes back) or something else happens around it. The flash behind it
// is the virtual bootloader's own core, so writes land as on the real device. The backend
// keeps one timeline of the reports it took and the payloads its read side handed over, which
// is what the harness judges a run by.

#include "BootloaderCore.h"
#include "HidBackend.h"
#include "ReadySignal.h"

#include <deque>
#include <functional>
#include <mutex>

class ScriptedBackend : public HidBackend
{
    Q_OBJECT
public:
    enum class Kind : std::uint8_t {
        Normal,
        NoReply,
        Late,            // after the program's timeout
        WrongCode,       // the reply carries param as its code
        Truncate,        // only param % 65 payload bytes come
        XorData,         // the reply's data bytes are XORed with the step's bytes
        WriteFailure,    // the write fails with system error 1 + param % 130
        Unplug,          // taken, no reply, gone at once
        ReplyThenUnplug, // answered, gone param % 20 ms later
        UnplugReplug,    // taken, no reply, gone, back param % 100 ms later under a new path
        Keyboard,        // answered; a keyboard is plugged in param % 20 ms later
        Close,           // answered; the window is closed param % 30 ms later
        ExtraInfo,       // an info report nobody asked for, with the step's bytes as values, then the reply
        Slow,            // answered param % 15 ms later: inside the timeout
        Count
    };
    struct Step
    {
        int skip = 0; // ordinary reports before this step applies
        Kind kind = Kind::Normal;
        std::uint16_t param = 0;
        std::vector<std::uint8_t> bytes;
    };
    struct Event
    {
        enum Type { Report, Delivered, RunStart, RunEnd } type;
        std::vector<std::uint8_t> bytes; // a report (ID byte first) or a payload (no ID byte)
    };

    ScriptedBackend(protocol::InfoValues info, std::size_t flashSize, ReportLengths lengths,
                    std::chrono::milliseconds timeout, std::chrono::microseconds latency,
                    std::deque<Step> script);
    ~ScriptedBackend() override;

    std::vector<HidDeviceInfo> enumerate() override;
    OpenResult open(const QString& path) override;

    void plugBootloader();
    void unplugBootloader();
    void plugKeyboard();
    std::function<void()> closeWindow;

    void mark(Event::Type type);
    std::vector<Event> events() const;
    std::vector<std::uint8_t> flash() const;
    // No reply queued or on its way to the program, and no scripted event still to come.
    bool idle() const;
    // Reports the program tried to send, failed ones included.
    int writes() const;

    // The connection's side; `generation` tells a handle from before a replug.
    int write(int generation, std::span<const std::uint8_t> report);
    ReadResult read(int generation, std::span<std::uint8_t> buffer);
    ReadyHandle readyHandle() const { return {ready_.native()}; }
    ReportLengths lengths() const { return lengths_; }
    void connectionClosed();

private:
    using Clock = std::chrono::steady_clock;
    void later(int ms, std::function<void()> action);
    void announce();
    // Under the mutex: readable when the front reply is due, or at once once unplugged.
    void signalNextReply();

    mutable std::mutex mutex_;
    ReadySignal ready_;
    BootloaderCore core_;
    const ReportLengths lengths_;
    const std::chrono::milliseconds timeout_;
    const std::chrono::microseconds latency_;
    std::deque<Step> script_;
    bool plugged_ = false;
    int generation_ = 0;
    int keyboards_ = 0;
    int timersPending_ = 0;
    int writes_ = 0;
    int connections_ = 0;
    struct Pending
    {
        Clock::time_point ready;
        std::vector<std::uint8_t> report;
    };
    std::deque<Pending> replies_;
    std::vector<Event> events_;
};
