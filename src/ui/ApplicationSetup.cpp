// SPDX-FileCopyrightText: 2026 ZELMORA BootLoader developers
// SPDX-License-Identifier: Apache-2.0

#include "ApplicationSetup.h"

#include <QApplication>
#include <QIcon>
#include <QLibraryInfo>
#include <QLocale>
#include <QTranslator>

// Sets the application's names, versions and icon, then installs Qt's own translations for the
// current locale. It needs an existing QApplication, which also becomes the translator's owner.
void setUpApplication(QApplication& application)
{
    QApplication::setApplicationName(QStringLiteral("BootLoader"));
    QApplication::setApplicationDisplayName(app::Title);
    QApplication::setApplicationVersion(app::FileVersion);
    QApplication::setOrganizationName(app::Company);
    application.setProperty("productVersion", app::ProductVersion);
    QApplication::setDesktopFileName(QStringLiteral("pl.zelmora.BootLoader"));
    QApplication::setWindowIcon(QIcon(QStringLiteral(":/resources/icon32.png")));

    auto* translator = new QTranslator(&application);
    // Tries the full locale first, then shorter forms, such as qtbase_pl_PL before qtbase_pl; if
    // none loads, Qt's texts stay untranslated.
    if (translator->load(QLocale(), QStringLiteral("qtbase"), QStringLiteral("_"),
                         QLibraryInfo::path(QLibraryInfo::TranslationsPath)))
        QApplication::installTranslator(translator);
}
