// SPDX-FileCopyrightText: 2026 ZELMORA BootLoader developers
// SPDX-License-Identifier: Apache-2.0

#include "StatusLogView.h"

#include <QScrollBar>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>

StatusLogView::StatusLogView(StatusLog& log, QPlainTextEdit& memo, QObject* parent)
    : QObject(parent), log_(log), memo_(memo)
{
    connect(&log_, &StatusLog::changed, this, &StatusLogView::show);
    connect(&memo_, &QPlainTextEdit::textChanged, this, &StatusLogView::takeUserEdit);
    show();
}

void StatusLogView::show()
{
    showing_ = true;
    replaceChangedLines();
    memo_.moveCursor(QTextCursor::End);
    memo_.verticalScrollBar()->setValue(memo_.verticalScrollBar()->maximum());
    showing_ = false;
}

void StatusLogView::replaceChangedLines()
{
    // Only the lines from the first that differs on are replaced: the log changes at its end
    // (a step line, "Zakończono." after it), and setting the whole text anew would lay out
    // every line again on each change, which is most of what a step line costs.
    QTextDocument& document = *memo_.document();
    // A document always holds one block, also when it is empty.
    const QStringList& lines = log_.lines();
    const QStringList wanted = lines.isEmpty() ? QStringList{QString()} : lines;
    qsizetype same = 0;
    QTextBlock block = document.begin();
    while (same < wanted.size() && block.isValid() && block.text() == wanted[same]) {
        ++same;
        block = block.next();
    }
    if (same == wanted.size() && !block.isValid())
        return;

    QTextCursor cursor(&document);
    QString tail = QStringList(wanted.mid(same)).join(u'\n');
    if (block.isValid()) {
        // From the start of the first differing line; when the document only has lines too
        // many, from the end of the last wanted one.
        cursor.setPosition(same < wanted.size() ? block.position() : block.position() - 1);
    } else {
        cursor.movePosition(QTextCursor::End);
        tail.prepend(u'\n');
    }
    cursor.movePosition(QTextCursor::End, QTextCursor::KeepAnchor);
    // The program's lines are no edit of the user's to undo, as they were not when the
    // whole text was set anew.
    document.setUndoRedoEnabled(false);
    cursor.insertText(tail);
    document.setUndoRedoEnabled(true);
}

void StatusLogView::takeUserEdit()
{
    if (showing_)
        return;
    QStringList lines;
    for (QTextBlock block = memo_.document()->begin(); block.isValid(); block = block.next())
        lines << block.text();
    log_.adoptUserEdit(lines);
}
