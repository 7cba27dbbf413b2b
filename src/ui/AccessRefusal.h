// SPDX-FileCopyrightText: 2026 ZELMORA BootLoader developers
// SPDX-License-Identifier: Apache-2.0

#pragma once
// What the status log says about a bootloader that is present but could not be opened.

#include "SystemError.h"

#include <QString>

// One line: in use by another program; no permission, with what the user can do about it on
// this system; any other failure, the system's reason.
QString accessRefusalLine(const SystemError& failure);

// What a user can do about a refused permission, in the system's own terms: one file per
// system (AccessRemedyLinux.cpp: the udev rule; AccessRemedyWindows.cpp).
QString noAccessRemedy();
