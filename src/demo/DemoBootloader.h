// SPDX-FileCopyrightText: 2026 ZELMORA BootLoader developers
// SPDX-License-Identifier: Apache-2.0

#pragma once
// The demo's virtual bootloader and its sample image, shared by the demo and the run that
// watches the demo's memory over many runs.

#include "VirtualHidBackend.h"

#include <QByteArray>

#include <chrono>
#include <cstdint>

namespace demo {

inline constexpr std::uint32_t kImageStart = 2048;
inline constexpr std::uint32_t kProgramSize = 24000;
inline constexpr std::uint32_t kSampleSize = kImageStart + kProgramSize;

// What a build for the whole memory looks like: the bootloader's own area left erased, then
// the program.
QByteArray sampleImage();

// A bootloader whose values fit the sample. It keeps no record of the reports it takes: a
// session of many runs would otherwise hold every one of them.
VirtualDeviceConfig bootloaderConfig(std::chrono::microseconds latency);

} // namespace demo
