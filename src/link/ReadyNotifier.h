// SPDX-FileCopyrightText: 2026 ZELMORA BootLoader developers
// SPDX-License-Identifier: Apache-2.0

#pragma once
// Watches a ReadyHandle in the event loop of the thread it lives on and says when it is
// ready, again and again for as long as it stays so. One implementation file per system
// (ReadyNotifierPosix.cpp: a socket notifier on the descriptor; ReadyNotifierWindows.cpp: an
// event notifier on the handle).

#include "ReadyHandle.h"

#include <QObject>

class ReadyNotifier : public QObject
{
    Q_OBJECT
public:
    // Enabled from the start; made on the thread whose event loop is to watch.
    ReadyNotifier(ReadyHandle handle, QObject* parent = nullptr);
    ~ReadyNotifier() override;

    void setEnabled(bool enabled);

signals:
    void activated();

private:
    // The system's own notifier, this object's child.
    QObject* watcher_;
};
