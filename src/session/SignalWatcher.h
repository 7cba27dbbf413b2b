// SPDX-FileCopyrightText: 2026 ZELMORA BootLoader developers
// SPDX-License-Identifier: Apache-2.0

#pragma once
// Turns SIGINT and SIGTERM into a Qt signal on the thread that created the watcher. The
// handler only writes the signal's number into a pipe (the one thing a handler may safely
// do); the rest happens in the event loop, so a signal never cuts into an exchange or a file
// being written. One watcher at a time; the previous handlers come back when it goes.
//
// A signal ignored when the watcher is made stays ignored: a shell starts background jobs
// with SIGINT ignored, so that a Ctrl-C meant for the foreground job does not reach them.

#include <QObject>

#include <csignal>

class QSocketNotifier;

class SignalWatcher : public QObject
{
    Q_OBJECT
public:
    explicit SignalWatcher(QObject* parent = nullptr);
    ~SignalWatcher() override;

    bool isActive() const { return notifier_ != nullptr; }
    // The outcome has been told: from now on, for the rest of the process, SIGINT and SIGTERM
    // are ignored, so that a late signal cannot make the exit status differ from it.
    void ignoreFromNowOn();

signals:
    void signalled(int signalNumber);

private:
    void drain();

    int readFd_ = -1;
    int writeFd_ = -1;
    QSocketNotifier* notifier_ = nullptr;
    struct sigaction previousInt_{};
    struct sigaction previousTerm_{};
    bool watchesInt_ = false;
    bool watchesTerm_ = false;
};
