// SPDX-FileCopyrightText: 2026 ZELMORA BootLoader developers
// SPDX-License-Identifier: Apache-2.0

#pragma once
// What a device that could not be opened means to an operation: the refusal every front end
// reports, with the system's error, and whether it is worth trying again shortly.

#include "OperationResult.h"
#include "SystemError.h"

// Refused, as InUse, NoAccess (the system's permissions) or OpenFailed, with the system's
// error.
OperationResult refusalOf(const SystemError& failure);

// The system refused access (not another program holding the device): udev applies a rule's
// permissions a moment after the kernel makes the node, so a refusal of a node that has just
// appeared may not be final.
bool permissionRefused(const SystemError& failure);
