#include "QtDialogs.h"

#include <QFileDialog>
#include <QMessageBox>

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

std::optional<OpenDialogChoice> QtDialogs::openFile(const OpenDialogSettings& settings)
{
    QFileDialog dialog(parent_, settings.title, settings.initialDir);
    dialog.setObjectName(QStringLiteral("OpenDialogInputFile"));
    dialog.setAcceptMode(QFileDialog::AcceptOpen);
    dialog.setFileMode(QFileDialog::ExistingFile);
    const QStringList filters = nameFilters(settings.filter);
    dialog.setNameFilters(filters);
    if (settings.filterIndex >= 1 && settings.filterIndex <= filters.size())
        dialog.selectNameFilter(filters[settings.filterIndex - 1]);
    dialog.setDefaultSuffix(defaultSuffix(settings.defaultExt));
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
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
