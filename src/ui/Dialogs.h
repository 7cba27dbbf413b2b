// SPDX-FileCopyrightText: 2026 ZELMORA BootLoader developers
// SPDX-License-Identifier: Apache-2.0

#pragma once
// The modal dialogs the operations need, behind one seam so tests can answer them.

#include <QString>

#include <optional>

struct OpenDialogSettings
{
    QString title;
    QString defaultExt; // handed over as the program sets it, leading "*." included
    QString filter;     // "Description|pattern|Description|pattern"
    int filterIndex = 1; // 1-based
    QString initialDir;  // empty: the dialog's own default
};

struct OpenDialogChoice
{
    QString fileName;
    int filterIndex = 1; // the filter selected when the dialog closed, 1-based
};

class Dialogs
{
public:
    enum class Icon { Error, Warning, Information };
    virtual ~Dialogs() = default;
    // Empty when the user cancels.
    virtual std::optional<OpenDialogChoice> openFile(const OpenDialogSettings& settings) = 0;
    virtual void messageBox(const QString& text, const QString& caption, Icon icon) = 0;
};

// The open-file dialog, configured anew before each use; it remembers the file chosen last.
class OpenDialog
{
public:
    explicit OpenDialog(Dialogs& dialogs) : dialogs_(dialogs) {}

    // True when a file was chosen; fileName() and filterIndex() then describe it.
    bool Execute(const OpenDialogSettings& settings);
    const QString& fileName() const { return FileName; }
    // The filter selected when the dialog last closed on a file, 1-based.
    int filterIndex() const { return filterIndex_; }
    // A file to start from, as if it had been chosen last (a folder of samples, say).
    void setFileName(const QString& fileName) { FileName = fileName; }

private:
    Dialogs& dialogs_;
    QString FileName;
    int filterIndex_ = 1;
};
