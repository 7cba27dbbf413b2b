// SPDX-FileCopyrightText: 2026 ZELMORA BootLoader developers
// SPDX-License-Identifier: Apache-2.0

// A ReadyHandle is a descriptor here: it is ready while it polls readable.

#include "ReadyNotifier.h"

#include <QSocketNotifier>

ReadyNotifier::ReadyNotifier(ReadyHandle handle, QObject* parent) : QObject(parent)
{
    auto* notifier =
        new QSocketNotifier(static_cast<qintptr>(handle.native), QSocketNotifier::Read, this);
    connect(notifier, &QSocketNotifier::activated, this, &ReadyNotifier::activated);
    watcher_ = notifier;
}

ReadyNotifier::~ReadyNotifier() = default;

void ReadyNotifier::setEnabled(bool enabled)
{
    static_cast<QSocketNotifier*>(watcher_)->setEnabled(enabled);
}
