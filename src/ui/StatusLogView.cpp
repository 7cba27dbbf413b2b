#include "StatusLogView.h"

#include <QScrollBar>
#include <QTextBlock>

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
    memo_.setPlainText(log_.lines().join(u'\n'));
    memo_.moveCursor(QTextCursor::End);
    memo_.verticalScrollBar()->setValue(memo_.verticalScrollBar()->maximum());
    showing_ = false;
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
