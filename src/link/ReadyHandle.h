// SPDX-FileCopyrightText: 2026 ZELMORA BootLoader developers
// SPDX-License-Identifier: Apache-2.0

#pragma once
// What an open device gives its user to wait on for input, in the system's own terms: on
// Linux a descriptor that polls readable, on Windows a handle that stays signalled. Either way
// it is level-triggered: ready for as long as a report waits to be read or the device has
// gone. ReadyNotifier turns it into a signal in a thread's event loop.

#include <cstdint>

struct ReadyHandle
{
    // The descriptor (Linux) or the HANDLE's value (Windows).
    std::intptr_t native = -1;
};
