// SPDX-FileCopyrightText: 2026 ZELMORA BootLoader developers
// SPDX-License-Identifier: Apache-2.0

#pragma once
// Answers the window's dialogs without a person: every open-file dialog picks the benchmark's
// image; a message box means the run went wrong, so it is kept for the report.

#include "Dialogs.h"

#include <QStringList>

class BenchDialogs : public Dialogs
{
public:
    QString imagePath;
    QStringList messages;

    std::optional<OpenDialogChoice> openFile(const OpenDialogSettings&) override
    {
        if (imagePath.isEmpty())
            return std::nullopt;
        return OpenDialogChoice{imagePath, 1};
    }
    void messageBox(const QString& text, const QString& caption, Icon) override
    {
        messages << caption + QStringLiteral(": ") + text;
    }
};
