// SPDX-FileCopyrightText: 2026 ZELMORA BootLoader developers
// SPDX-License-Identifier: Apache-2.0

#pragma once
// zelmora-flash report FILE...: reads audit logs and prints what they hold; needs no device.

#include "StationMain.h"
#include "StationOptions.h"

// Returns the exit status: 0, or 6 when a log could not be read (the others are still
// reported).
int runReport(const StationOptions& options, StationStreams streams);
