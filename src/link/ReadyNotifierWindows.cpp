// SPDX-FileCopyrightText: 2026 ZELMORA BootLoader developers
// SPDX-License-Identifier: Apache-2.0

// A ReadyHandle is a waitable handle here (a manual-reset event or timer): it is ready while it
// stays signalled. Qt's event notifier waits for it again after every activation, so a handle
// that stays signalled keeps activating, as a readable descriptor does under poll.

#include "ReadyNotifier.h"

#include <QWinEventNotifier>

#include <windows.h>

ReadyNotifier::ReadyNotifier(ReadyHandle handle, QObject* parent) : QObject(parent)
{
    auto* notifier = new QWinEventNotifier(reinterpret_cast<HANDLE>(handle.native), this);
    connect(notifier, &QWinEventNotifier::activated, this, &ReadyNotifier::activated);
    watcher_ = notifier;
}

ReadyNotifier::~ReadyNotifier() = default;

void ReadyNotifier::setEnabled(bool enabled)
{
    static_cast<QWinEventNotifier*>(watcher_)->setEnabled(enabled);
}
