// SPDX-FileCopyrightText: 2026 ZELMORA BootLoader developers
// SPDX-License-Identifier: Apache-2.0

#pragma once
// The operating system's own HID backend, for the programs' main(): hidraw on Linux, the HID
// class on Windows. Defined by the one backend the build has (bl_system_hid).

#include "HidBackend.h"

#include <memory>

std::unique_ptr<HidBackend> makeSystemHidBackend(QObject* parent = nullptr);
