// SPDX-FileCopyrightText: 2026 ZELMORA BootLoader developers
// SPDX-License-Identifier: Apache-2.0

#pragma once
// What every front end (the program, the demo, the tests) sets on the application object
// before it creates the window.

#include <QString>

class QApplication;

namespace app {
inline const QString Title = QStringLiteral("ZELMORA BootLoader V1.1");
inline const QString FileVersion = QStringLiteral("1.0.0.187");
inline const QString ProductVersion = QStringLiteral("1.0.0.0");
inline const QString Company = QStringLiteral("ZELMORA");
} // namespace app

// Title, version data, icon, and Qt's own translations for the user's language (so the
// standard dialogs speak it too).
void setUpApplication(QApplication& application);
