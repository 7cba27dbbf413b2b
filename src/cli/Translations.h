// SPDX-FileCopyrightText: 2026 ZELMORA BootLoader developers
// SPDX-License-Identifier: Apache-2.0

#pragma once
// The station's messages in the user's language: its own translations and Qt's (for the
// command-line parser's messages), installed on the application.

#include <QStringList>

class QCoreApplication;

// Where the .qm files are looked for: beside the program in the build tree, and in the
// installed share folder.
QStringList defaultTranslationFolders();

// True when a translation of the station's messages for the current locale was found.
bool installTranslations(QCoreApplication& application,
                         const QStringList& folders = defaultTranslationFolders());
