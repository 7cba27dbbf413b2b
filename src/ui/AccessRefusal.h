// SPDX-FileCopyrightText: 2026 ZELMORA BootLoader developers
// SPDX-License-Identifier: Apache-2.0

#pragma once
// What the status log says about a bootloader that is present but could not be opened.

#include "SystemError.h"

#include <QString>

// The udev rule that gives the user at the seat access to the bootloader's node; the package
// installs it, anyone else copies it by hand.
inline constexpr char kUdevRuleFile[] = "70-zelmora-bootloader.rules";

// One line: in use by another program; no permission, with how to install the rule; any
// other failure, the system's reason.
QString accessRefusalLine(const SystemError& failure);
