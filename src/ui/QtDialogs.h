// SPDX-FileCopyrightText: 2026 ZELMORA BootLoader developers
// SPDX-License-Identifier: Apache-2.0

#pragma once
// The real modal dialogs: Qt's open-file dialog and message box.

#include "Dialogs.h"

#include <QPointer>
#include <QStringList>

class QCompleter;
class QFileDialog;
class QLineEdit;
class QWidget;

class QtDialogs : public Dialogs
{
public:
    explicit QtDialogs(QWidget* parent = nullptr) : parent_(parent) {}
    ~QtDialogs() override;
    QtDialogs(const QtDialogs&) = delete;
    QtDialogs& operator=(const QtDialogs&) = delete;
    void setParent(QWidget* parent);

    std::optional<OpenDialogChoice> openFile(const OpenDialogSettings& settings) override;
    void messageBox(const QString& text, const QString& caption, Icon icon) override;

    // "Description|pattern|Description|pattern" as Qt's name filters.
    static QStringList nameFilters(const QString& filter);
    // "*.upg" as the suffix Qt appends to a typed name without one.
    static QString defaultSuffix(const QString& defaultExt);

private:
    QFileDialog& openFileDialog();
    void clearFileName(QFileDialog& dialog);
    int showOpenFileDialog(QFileDialog& dialog);

    QWidget* parent_;
    // One open-file dialog for the parent's life, set up anew before each use. A new dialog
    // for each use would bring new icons each time, and every one of them leaves pictures in
    // Qt's pixmap cache under keys no later dialog looks up again. Owned by the parent once
    // created; the pointer clears itself when the parent takes it along.
    QPointer<QFileDialog> openFileDialog_;
    // The file-name field and its completer, which is attached only while the dialog is shown.
    QPointer<QLineEdit> fileName_;
    QPointer<QCompleter> fileNameCompleter_;
};
