// SPDX-FileCopyrightText: 2026 ZELMORA BootLoader developers
// SPDX-License-Identifier: Apache-2.0

#include "QtDialogs.h"

#include "SteadyHeaderModel.h"

#include <QAbstractItemView>
#include <QCompleter>
#include <QFileDialog>
#include <QLineEdit>
#include <QMessageBox>

QtDialogs::~QtDialogs()
{
    delete openFileDialog_;
}

void QtDialogs::setParent(QWidget* parent)
{
    if (parent == parent_)
        return;
    delete openFileDialog_;
    parent_ = parent;
}

QStringList QtDialogs::nameFilters(const QString& filter)
{
    // Qt reads the patterns from the parentheses of each description.
    const QStringList parts = filter.split(u'|');
    QStringList filters;
    for (qsizetype i = 0; i + 1 < parts.size(); i += 2)
        filters << parts[i];
    return filters;
}

QString QtDialogs::defaultSuffix(const QString& defaultExt)
{
    QString suffix = defaultExt;
    while (suffix.startsWith(u'*') || suffix.startsWith(u'.'))
        suffix.remove(0, 1);
    return suffix;
}

QFileDialog& QtDialogs::openFileDialog()
{
    if (!openFileDialog_) {
        openFileDialog_ = new QFileDialog(parent_);
        openFileDialog_->setObjectName(QStringLiteral("OpenDialogInputFile"));
        openFileDialog_->setAcceptMode(QFileDialog::AcceptOpen);
        openFileDialog_->setFileMode(QFileDialog::ExistingFile);
        openFileDialog_->setProxyModel(new SteadyHeaderModel(openFileDialog_));
        // Qt's own name for the field; without it the dialog still works, only less tidily.
        fileName_ = openFileDialog_->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
        fileNameCompleter_ = fileName_ ? fileName_->completer() : nullptr;
    }
    return *openFileDialog_;
}

void QtDialogs::clearFileName(QFileDialog& dialog)
{
    // As a new dialog would open: nothing selected, an empty name and nothing to undo in it
    // (setText forgets the field's undo steps; clear() would add one to them on every use).
    for (QAbstractItemView* view : dialog.findChildren<QAbstractItemView*>())
        view->clearSelection();
    if (fileName_)
        fileName_->setText(QString());
}

int QtDialogs::showOpenFileDialog(QFileDialog& dialog)
{
    // The completer is attached only while the dialog is shown. A completer that found no
    // match while a folder was still being read completes again once the folder has been
    // read, also when the dialog has been closed in between; its list, a popup, would then
    // take every key meant for the window.
    if (fileName_ && fileNameCompleter_)
        fileName_->setCompleter(fileNameCompleter_);
    const int result = dialog.exec();
    if (fileName_ && fileNameCompleter_) {
        fileNameCompleter_->popup()->hide();
        fileName_->setCompleter(nullptr);
    }
    return result;
}

std::optional<OpenDialogChoice> QtDialogs::openFile(const OpenDialogSettings& settings)
{
    QFileDialog& dialog = openFileDialog();
    dialog.setWindowTitle(settings.title);
    // Without a folder, where the dialog was last: where a new dialog would open too, as Qt
    // opens each one where the last one was.
    if (!settings.initialDir.isEmpty())
        dialog.setDirectory(settings.initialDir);
    const QStringList filters = nameFilters(settings.filter);
    dialog.setNameFilters(filters);
    if (settings.filterIndex >= 1 && settings.filterIndex <= filters.size())
        dialog.selectNameFilter(filters[settings.filterIndex - 1]);
    dialog.setDefaultSuffix(defaultSuffix(settings.defaultExt));
    clearFileName(dialog);

    if (showOpenFileDialog(dialog) != QDialog::Accepted || dialog.selectedFiles().isEmpty())
        return std::nullopt;
    return OpenDialogChoice{dialog.selectedFiles().front(),
                            int(filters.indexOf(dialog.selectedNameFilter())) + 1};
}

void QtDialogs::messageBox(const QString& text, const QString& caption, Icon icon)
{
    const QMessageBox::Icon qtIcon = icon == Icon::Error     ? QMessageBox::Critical
                                     : icon == Icon::Warning ? QMessageBox::Warning
                                                             : QMessageBox::Information;
    QMessageBox box(qtIcon, caption, text, QMessageBox::Ok, parent_);
    box.exec();
}
