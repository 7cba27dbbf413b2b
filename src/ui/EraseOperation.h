#pragma once
#include "Operation.h"

// The erase button's job: erase the device's program memory and say how it went.
void runErase(OperationContext& ctx);
