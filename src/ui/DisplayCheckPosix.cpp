// SPDX-FileCopyrightText: 2026 ZELMORA BootLoader developers
// SPDX-License-Identifier: Apache-2.0

// On X11 and Wayland a program opens its window on the display its environment names.

#include "DisplayCheck.h"

bool desktopAlwaysThere()
{
    return false;
}
