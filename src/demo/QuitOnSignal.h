// SPDX-FileCopyrightText: 2026 ZELMORA BootLoader developers
// SPDX-License-Identifier: Apache-2.0

#pragma once
// Ends the demo in order on SIGTERM and SIGINT: the window closes (which ends any wait and
// lets go of the device), every event loop ends, dialogs included, and main returns, so the
// sample's temporary folder goes with it. The handler only writes the signal's number into
// a pipe; the rest happens in the event loop. A signal ignored when the demo started (as
// for a background job of a shell) stays ignored. One at a time; the previous handlers come
// back when it goes.

#include <QObject>

#include <csignal>
#include <functional>

class QSocketNotifier;

class QuitOnSignal : public QObject
{
public:
    // `close` runs first, then the application is told to exit.
    explicit QuitOnSignal(std::function<void()> close, QObject* parent = nullptr);
    ~QuitOnSignal() override;

    // The signal that ended the demo, 0 if none did.
    int caught() const { return caught_; }

    // Ends the process by `signalNumber` with its default action, so whoever started the
    // demo sees how it ended. For the end of main, once everything is cleaned up.
    [[noreturn]] static void endBy(int signalNumber);

private:
    void drain();

    std::function<void()> close_;
    int caught_ = 0;
    int readFd_ = -1;
    int writeFd_ = -1;
    QSocketNotifier* notifier_ = nullptr;
    struct sigaction previousInt_{};
    struct sigaction previousTerm_{};
    bool intWatched_ = false;
    bool termWatched_ = false;
};
