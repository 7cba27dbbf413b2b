// SPDX-FileCopyrightText: 2026 ZELMORA BootLoader developers
// SPDX-License-Identifier: Apache-2.0

#include "StatusLog.h"

StatusLog::StatusLog(QObject* parent) : QObject(parent) {}

void StatusLog::clear()
{
    lines_.clear();
    emit changed();
}

void StatusLog::append(const QString& line)
{
    lines_.append(line);
    emit changed();
}

void StatusLog::replaceLine(int i, const QString& text)
{
    // An index outside the log changes nothing and emits nothing: with 3 lines, only 0 to 2 are
    // replaced.
    if (i < 0 || i >= lines_.size())
        return;
    lines_[i] = text;
    emit changed();
}

void StatusLog::replaceLast(const QString& text)
{
    if (lines_.isEmpty())
        lines_.append(text);
    else
        lines_.back() = text;
    emit changed();
}

void StatusLog::adoptUserEdit(const QStringList& lines)
{
    // Emitting changed() here would make StatusLogView::show() move the cursor to the end while
    // the user types.
    lines_ = lines;
}
