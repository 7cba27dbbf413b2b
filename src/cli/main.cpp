// SPDX-FileCopyrightText: 2026 ZELMORA BootLoader developers
// SPDX-License-Identifier: Apache-2.0

// zelmora-flash: the command-line station over the real USB HID devices.

#include "DeviceSession.h"
#include "HidrawBackend.h"
#include "StationMain.h"
#include "Translations.h"

#include <QCoreApplication>

int main(int argc, char** argv)
{
    QCoreApplication application(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("zelmora-flash"));
    QCoreApplication::setApplicationVersion(QStringLiteral(ZELMORA_FLASH_VERSION));
    installTranslations(application);
    HidrawBackend backend;
    return stationMain(QCoreApplication::arguments(), backend, DeviceSession::kReplyTimeout);
}
