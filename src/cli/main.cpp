// SPDX-FileCopyrightText: 2026 ZELMORA BootLoader developers
// SPDX-License-Identifier: Apache-2.0

// zelmora-flash: the command-line station over the real USB HID devices.

#include "DeviceSession.h"
#include "StationMain.h"
#include "SystemHidBackend.h"
#include "Translations.h"

#include <QCoreApplication>

int main(int argc, char** argv)
{
    QCoreApplication application(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("zelmora-flash"));
    QCoreApplication::setApplicationVersion(QStringLiteral(ZELMORA_FLASH_VERSION));
    installTranslations(application);
    const std::unique_ptr<HidBackend> backend = makeSystemHidBackend();
    return stationMain(QCoreApplication::arguments(), *backend, DeviceSession::kReplyTimeout);
}
