#pragma once
// The real modal dialogs: Qt's open-file dialog and message box.

#include "Dialogs.h"

#include <QStringList>

class QWidget;

class QtDialogs : public Dialogs
{
public:
    explicit QtDialogs(QWidget* parent = nullptr) : parent_(parent) {}
    void setParent(QWidget* parent) { parent_ = parent; }

    std::optional<OpenDialogChoice> openFile(const OpenDialogSettings& settings) override;
    void messageBox(const QString& text, const QString& caption, Icon icon) override;

    // "Description|pattern|Description|pattern" as Qt's name filters.
    static QStringList nameFilters(const QString& filter);
    // "*.upg" as the suffix Qt appends to a typed name without one.
    static QString defaultSuffix(const QString& defaultExt);

private:
    QWidget* parent_;
};
