// SPDX-FileCopyrightText: 2026 ZELMORA BootLoader developers
// SPDX-License-Identifier: Apache-2.0

#include "Translations.h"

#include <QCoreApplication>
#include <QLibraryInfo>
#include <QLocale>
#include <QTranslator>

// Finds and installs the message catalogues for the current locale. The folders are built from the
// program's own directory, so the application object must exist first.
QStringList defaultTranslationFolders()
{
    const QString here = QCoreApplication::applicationDirPath();
    return {here + QStringLiteral("/translations"),
            here + QStringLiteral("/../share/zelmora-flash/translations")};
}

bool installTranslations(QCoreApplication& application, const QStringList& folders)
{
    const QLocale locale;
    auto* qt = new QTranslator(&application);
    // Missing Qt messages do not affect the result. Qt searches the translator installed last
    // first, so the station's own texts take precedence.
    if (qt->load(locale, QStringLiteral("qtbase"), QStringLiteral("_"),
                 QLibraryInfo::path(QLibraryInfo::TranslationsPath)))
        QCoreApplication::installTranslator(qt);
    // The first folder with a match wins; its translator stays alive as the application's child.
    for (const QString& folder : folders) {
        auto* own = new QTranslator(&application);
        if (own->load(locale, QStringLiteral("zelmora-flash"), QStringLiteral("_"), folder)) {
            QCoreApplication::installTranslator(own);
            return true;
        }
        delete own;
    }
    return false;
}
