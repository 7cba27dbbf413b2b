// SPDX-FileCopyrightText: 2026 ZELMORA BootLoader developers
// SPDX-License-Identifier: Apache-2.0

#pragma once
#include "Operation.h"

// The erase button's job: erase the device's program memory and say how it went.
void runErase(OperationContext& ctx);
