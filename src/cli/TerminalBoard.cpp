// SPDX-FileCopyrightText: 2026 ZELMORA BootLoader developers
// SPDX-License-Identifier: Apache-2.0

#include "TerminalBoard.h"

#include "ConsoleOutput.h"

#include <utility>

namespace {

// Redraws a block of lines in place with terminal escape sequences, limited by a single-shot
// timer. changed() draws at once while the timer is idle and otherwise sets dirty_, which the
// timeout or flush() turns into one drawing. drawnLines_ is how far the cursor must climb to reach
// the block's top, so other text on the same terminal has to go through printAbove() or wait for
// leave().
constexpr int kDefaultWidth = 80;

} // namespace

TerminalBoard::TerminalBoard(std::FILE* stream, Lines lines, QObject* parent)
    : QObject(parent), stream_(stream), lines_(std::move(lines))
{
    frame_.setSingleShot(true);
    frame_.setInterval(kFrame);
    connect(&frame_, &QTimer::timeout, this, [this] {
        // The timer restarts only after a drawing, so a quiet board lets it run out and the next
        // change shows immediately.
        if (std::exchange(dirty_, false)) {
            draw();
            frame_.start();
        }
    });
}

void TerminalBoard::write(std::FILE* stream, const QString& text)
{
    const QByteArray bytes = outputBytes(text);
    std::fwrite(bytes.constData(), 1, std::size_t(bytes.size()), stream);
    std::fflush(stream);
}

int TerminalBoard::width() const
{
    const int columns = terminalColumns(stream_);
    return columns > 0 ? columns : kDefaultWidth;
}

void TerminalBoard::changed()
{
    if (frame_.isActive()) {
        dirty_ = true;
        return;
    }
    draw();
    frame_.start();
}

void TerminalBoard::printAbove(const QString& text)
{
    // clear() needs at least one drawn line: many terminals take a cursor-up count of 0 as 1.
    if (drawnLines_ == 0) {
        print(text);
        return;
    }
    clear();
    print(text);
    draw();
}

void TerminalBoard::flush()
{
    frame_.stop();
    if (std::exchange(dirty_, false))
        draw();
}

void TerminalBoard::leave()
{
    flush();
    drawnLines_ = 0;
}

void TerminalBoard::draw()
{
    // One column short of the width: a full line would wrap on some terminals.
    const QStringList lines = lines_(width() - 1);
    QString text;
    if (drawnLines_ > 0)
        text += QStringLiteral("\x1b[%1A").arg(drawnLines_);
    // Each row is erased before it is written, so a shorter text leaves no tail of the old one.
    for (const QString& line : lines)
        text += QStringLiteral("\r\x1b[2K") + line + u'\n';
    drawnLines_ = int(lines.size());
    print(text);
}

void TerminalBoard::clear()
{
    // With 3 lines: up 3, blank 3 rows, up 3 again, which leaves the cursor where the board began.
    QString text = QStringLiteral("\x1b[%1A").arg(drawnLines_);
    for (int i = 0; i < drawnLines_; ++i)
        text += QStringLiteral("\r\x1b[2K\n");
    text += QStringLiteral("\x1b[%1A").arg(drawnLines_);
    print(text);
    drawnLines_ = 0;
}
