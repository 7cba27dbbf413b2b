// SPDX-FileCopyrightText: 2026 ZELMORA BootLoader developers
// SPDX-License-Identifier: Apache-2.0

#include "OpenRefusal.h"

// Sorts a failed open into a refusal: in use is asked before access denied, and anything else
// becomes OpenFailed. The error travels along.
OperationResult refusalOf(const SystemError& failure)
{
    OperationResult result = OperationResult::refused(
        failure.inUse() ? Refusal::InUse
                        : (failure.accessDenied() ? Refusal::NoAccess : Refusal::OpenFailed));
    result.systemError = failure;
    return result;
}

bool permissionRefused(const SystemError& failure)
{
    return failure.accessDenied();
}
