// SPDX-FileCopyrightText: 2026 ZELMORA BootLoader developers
// SPDX-License-Identifier: Apache-2.0

#pragma once
// Shows the status log in the memo and takes the user's edits back into it.

#include "StatusLog.h"

#include <QPlainTextEdit>

class StatusLogView : public QObject
{
    Q_OBJECT
public:
    StatusLogView(StatusLog& log, QPlainTextEdit& memo, QObject* parent = nullptr);

private:
    void show();
    void replaceChangedLines();
    void takeUserEdit();

    StatusLog& log_;
    QPlainTextEdit& memo_;
    bool showing_ = false;
};
