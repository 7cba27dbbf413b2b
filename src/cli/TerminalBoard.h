// SPDX-FileCopyrightText: 2026 ZELMORA BootLoader developers
// SPDX-License-Identifier: Apache-2.0

#pragma once
// Live lines at the bottom of a terminal, one per device or port: redrawn in place at most
// once a frame (ten times a second), cut to the terminal's width, with messages printed
// above them. The station's output for people and the automatic mode's board both draw
// through one.

#include <QObject>
#include <QStringList>
#include <QTimer>

#include <chrono>
#include <cstdio>
#include <functional>

class TerminalBoard : public QObject
{
public:
    static constexpr std::chrono::milliseconds kFrame{100};
    // The lines as they are now, `width` columns at most each.
    using Lines = std::function<QStringList(int width)>;

    TerminalBoard(std::FILE* stream, Lines lines, QObject* parent = nullptr);

    // Something on the board changed: drawn now, or at the end of the frame when the last
    // drawing is more recent than that.
    void changed();
    // `text` (whole lines) goes above the board, which is drawn again below it.
    void printAbove(const QString& text);
    // A redraw still waiting is done now; the board then stays on the screen as it is, and
    // what is printed next goes below it.
    void leave();
    // A redraw still waiting is done now.
    void flush();
    // `text` as it is, on the board's stream (or on another), at once.
    void print(const QString& text) const { write(stream_, text); }
    static void write(std::FILE* stream, const QString& text);
    int width() const;

private:
    void draw();
    void clear();

    std::FILE* stream_;
    Lines lines_;
    int drawnLines_ = 0;
    bool dirty_ = false;
    QTimer frame_;
};
