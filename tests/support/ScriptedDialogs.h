// SPDX-FileCopyrightText: 2026 ZELMORA BootLoader developers
// SPDX-License-Identifier: Apache-2.0

#pragma once
// Dialogs answered by the test instead of a person: each open-file dialog takes the next
// scripted answer (cancel when none is left); every dialog shown is recorded.

#include "Dialogs.h"

#include <QList>

#include <deque>
#include <functional>

class ScriptedDialogs : public Dialogs
{
public:
    struct MessageBox
    {
        QString text;
        QString caption;
        Icon icon;
    };

    // The next open-file dialog chooses `path` with filter `filterIndex`.
    void choose(const QString& path, int filterIndex = 1) { answers_.push_back(OpenDialogChoice{path, filterIndex}); }
    void cancelNext() { answers_.push_back(std::nullopt); }
    // Runs while the next message box is "shown" (a modal loop would process events).
    std::function<void()> onMessageBox;

    std::optional<OpenDialogChoice> openFile(const OpenDialogSettings& settings) override
    {
        opened.push_back(settings);
        if (answers_.empty())
            return std::nullopt;
        auto answer = answers_.front();
        answers_.pop_front();
        return answer;
    }
    void messageBox(const QString& text, const QString& caption, Icon icon) override
    {
        messageBoxes.push_back({text, caption, icon});
        if (onMessageBox)
            onMessageBox();
    }

    QList<OpenDialogSettings> opened;
    QList<MessageBox> messageBoxes;

private:
    std::deque<std::optional<OpenDialogChoice>> answers_;
};
