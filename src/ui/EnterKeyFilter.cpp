// SPDX-FileCopyrightText: 2026 ZELMORA BootLoader developers
// SPDX-License-Identifier: Apache-2.0

#include "EnterKeyFilter.h"

#include <QAbstractButton>
#include <QKeyEvent>

void EnterKeyFilter::watch(QAbstractButton& button)
{
    button.installEventFilter(this);
}

bool EnterKeyFilter::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() != QEvent::KeyPress)
        return QObject::eventFilter(watched, event);
    const auto* key = static_cast<const QKeyEvent*>(event);
    const bool enter = key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter;
    // The keypad's Enter comes with the keypad modifier; any other modifier makes it another key.
    if (!enter || (key->modifiers() & ~Qt::KeypadModifier) != Qt::NoModifier)
        return QObject::eventFilter(watched, event);
    auto* button = qobject_cast<QAbstractButton*>(watched);
    if (!button || !button->isEnabled())
        return QObject::eventFilter(watched, event);
    // A held key presses once, as Space does; the button is drawn pressed for a moment, as
    // when its accelerator is used.
    if (!key->isAutoRepeat())
        button->animateClick();
    return true;
}
