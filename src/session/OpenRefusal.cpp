// SPDX-FileCopyrightText: 2026 ZELMORA BootLoader developers
// SPDX-License-Identifier: Apache-2.0

#include "OpenRefusal.h"

OperationResult refusalOf(const SystemError& failure)
{
    OperationResult result;
    result.outcome = Outcome::Refused;
    result.refusal = failure.inUse() ? Refusal::InUse : Refusal::NoAccess;
    result.systemError = failure;
    return result;
}

bool permissionRefused(const SystemError& failure)
{
    return failure.accessDenied();
}
