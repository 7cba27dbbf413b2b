// SPDX-FileCopyrightText: 2026 ZELMORA BootLoader developers
// SPDX-License-Identifier: Apache-2.0

// On Windows every program started in a session has its desktop; nothing names it.

#include "DisplayCheck.h"

bool desktopAlwaysThere()
{
    return true;
}
