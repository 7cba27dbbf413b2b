// SPDX-FileCopyrightText: 2026 ZELMORA BootLoader developers
// SPDX-License-Identifier: Apache-2.0

#include "AcceleratorKeyFilter.h"

#include <QAbstractButton>
#include <QKeyEvent>
#include <QKeySequence>

// Swallows Alt+key presses that match a button's mnemonic before a watched widget sees them. The
// constructor stores the buttons, watch() installs the filter on a widget, and eventFilter()
// compares each key press with the buttons' current texts.
AcceleratorKeyFilter::AcceleratorKeyFilter(const QList<QAbstractButton*>& buttons,
                                           QObject* parent)
    : QObject(parent)
{
    for (QAbstractButton* button : buttons)
        buttons_.append(button);
}

void AcceleratorKeyFilter::watch(QObject& widget)
{
    widget.installEventFilter(this);
}

bool AcceleratorKeyFilter::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() != QEvent::KeyPress)
        return QObject::eventFilter(watched, event);
    const auto* key = static_cast<const QKeyEvent*>(event);
    // Shift does not change which accelerator Alt+letter is; Ctrl+Alt is AltGr on some
    // keyboards and types real characters.
    const Qt::KeyboardModifiers modifiers =
        key->modifiers() & ~(Qt::ShiftModifier | Qt::KeypadModifier);
    // Alt must be the only modifier left: Alt+Shift+E passes this test, Ctrl+Alt+E goes on to the
    // widget.
    if (modifiers != Qt::AltModifier)
        return QObject::eventFilter(watched, event);
    const QKeySequence pressed(QKeyCombination(Qt::AltModifier, Qt::Key(key->key())));
    for (const QPointer<QAbstractButton>& button : buttons_) {
        // The QPointer is null once its button is destroyed. A text without a mnemonic gives an
        // empty sequence, which matches no key press.
        if (button && QKeySequence::mnemonic(button->text()) == pressed)
            return true;
    }
    return QObject::eventFilter(watched, event);
}
