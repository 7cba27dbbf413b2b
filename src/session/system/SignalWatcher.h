// SPDX-FileCopyrightText: 2026 ZELMORA BootLoader developers
// SPDX-License-Identifier: Apache-2.0

#pragma once
// Turns the system's requests to stop the program into a Qt signal on the thread that created
// the watcher. The request is caught where the system delivers it and only noted there; the
// rest happens in the event loop, so a request never cuts into an exchange or a file being
// written. One watcher at a time; the system's previous handling comes back when it goes.
//
// Requests are told by the C standard's signal numbers, the same on every system: SIGINT for
// an interrupt typed at the terminal (Ctrl-C), SIGTERM for a request from outside (kill, the
// service manager). stopExitStatus() gives the exit status each implies.
//
// A request the program was started to ignore stays ignored: a shell starts background jobs
// with SIGINT ignored, so that a Ctrl-C meant for the foreground job does not reach them.
//
// One implementation file per operating system (SignalWatcherPosix.cpp: a self-pipe written by
// the signal handler).

#include <QObject>

#include <csignal>
#include <memory>

class SignalWatcher : public QObject
{
    Q_OBJECT
public:
    explicit SignalWatcher(QObject* parent = nullptr);
    ~SignalWatcher() override;

    // False when the system would not let the watcher take the requests.
    bool isActive() const;
    // The outcome has been told: from now on, for the rest of the process, every request to
    // stop is ignored, so that a late one cannot make the exit status differ from it.
    void ignoreFromNowOn();

signals:
    // A request to stop; `again` when one came before it (the second asks to stop at once).
    void signalled(int signalNumber, bool again);

private:
    // Called by the system's part, on this object's thread, once per request.
    void deliver(int signalNumber)
    {
        const bool again = asked_;
        asked_ = true;
        emit signalled(signalNumber, again);
    }

    struct Watch; // the system's part
    std::unique_ptr<Watch> watch_;
    bool asked_ = false;
};

// The exit status a process ended by this request reports: 130 for SIGINT, 143 for SIGTERM.
constexpr int stopExitStatus(int signalNumber)
{
    return 128 + signalNumber;
}
