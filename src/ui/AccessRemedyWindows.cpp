// SPDX-FileCopyrightText: 2026 ZELMORA BootLoader developers
// SPDX-License-Identifier: Apache-2.0

// On Windows the HID driver serving the bootloader is the system's own and open to every user:
// there is nothing to install. A refusal comes from a policy of the computer or from a device
// passed on into a remote session.

#include "AccessRefusal.h"

QString noAccessRemedy()
{
    return QStringLiteral("Urządzenie nie wymaga instalacji sterownika. Odłącz je i podłącz "
                          "ponownie do portu USB tego komputera; jeśli dostęp nadal jest "
                          "zablokowany, zasady komputera mogą ograniczać urządzenia USB – "
                          "zwróć się do administratora.");
}
