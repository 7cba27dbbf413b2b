// SPDX-FileCopyrightText: 2026 ZELMORA BootLoader developers
// SPDX-License-Identifier: Apache-2.0

#pragma once
// Ends the demo in order on SIGTERM and SIGINT: the window closes (which ends any wait and
// lets go of the device), every event loop ends, dialogs included, and main returns, so the
// sample's temporary folder goes with it. The signals arrive through a SignalWatcher, in the
// event loop; one ignored when the demo started (as for a background job of a shell) stays
// ignored.

#include "SignalWatcher.h"

#include <QObject>

#include <functional>

class QuitOnSignal : public QObject
{
public:
    // `close` runs first, then the application is told to exit.
    explicit QuitOnSignal(std::function<void()> close, QObject* parent = nullptr);

    // The signal that ended the demo, 0 if none did.
    int caught() const { return caught_; }

    // Ends the process by `signalNumber` with its default action, so whoever started the
    // demo sees how it ended. For the end of main, once everything is cleaned up.
    [[noreturn]] static void endBy(int signalNumber);

private:
    void onSignal(int signalNumber);

    std::function<void()> close_;
    int caught_ = 0;
    SignalWatcher watcher_;
};
