#pragma once
// What a device that could not be opened means to an operation: the refusal every front end
// reports, with the system's code, and whether it is worth trying again shortly.

#include "HidBackend.h"
#include "OperationResult.h"

// Refused, as NoAccess or InUse, with the system's code.
OperationResult refusalOf(const OpenFailure& failure);

// The system refused access (not another program holding the device): udev applies a rule's
// permissions a moment after the kernel makes the node, so a refusal of a node that has just
// appeared may not be final.
bool permissionRefused(const OpenFailure& failure);
