// SPDX-FileCopyrightText: 2026 ZELMORA BootLoader developers
// SPDX-License-Identifier: Apache-2.0

#pragma once
// The status log's lines, the one record of what an operation did. The window shows them in
// its memo and writes the user's own edits back; operations only append and amend.

#include <QObject>
#include <QStringList>

class StatusLog : public QObject
{
    Q_OBJECT
public:
    explicit StatusLog(QObject* parent = nullptr);

    const QStringList& lines() const { return lines_; }
    int count() const { return int(lines_.size()); }
    QString line(int i) const { return lines_.value(i); }
    QString lastLine() const { return lines_.isEmpty() ? QString() : lines_.back(); }

    void clear();
    void append(const QString& line);
    void replaceLine(int i, const QString& text);
    // On an empty log the text becomes its only line.
    void replaceLast(const QString& text);
    // Completes a step line: the last line, whatever it is by now, followed by `suffix`.
    void completeLast(const QString& suffix) { replaceLast(lastLine() + suffix); }
    // Takes the lines as the user edited them, without announcing a change of ours.
    void adoptUserEdit(const QStringList& lines);

signals:
    void changed();

private:
    QStringList lines_{QString()};
};
