// SPDX-FileCopyrightText: 2026 ZELMORA BootLoader developers
// SPDX-License-Identifier: Apache-2.0

#include "QuitOnSignal.h"

#include <QCoreApplication>

#include <csignal>
#include <cstdlib>

QuitOnSignal::QuitOnSignal(std::function<void()> close, QObject* parent)
    : QObject(parent), close_(std::move(close))
{
    connect(&watcher_, &SignalWatcher::signalled, this, &QuitOnSignal::onSignal);
}

void QuitOnSignal::onSignal(int signalNumber)
{
    // The first signal ends the demo; later ones find it ending already.
    if (caught_ != 0)
        return;
    caught_ = signalNumber;
    if (close_)
        close_();
    // Every event loop ends, a modal dialog's too, and none starts again.
    QCoreApplication::exit(stopExitStatus(caught_));
}

void QuitOnSignal::endBy(int signalNumber)
{
    std::signal(signalNumber, SIG_DFL);
    std::raise(signalNumber);
    // Not reached: the default action of SIGTERM and SIGINT ends the process.
    std::_Exit(stopExitStatus(signalNumber));
}
