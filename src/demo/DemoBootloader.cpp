// SPDX-FileCopyrightText: 2026 ZELMORA BootLoader developers
// SPDX-License-Identifier: Apache-2.0

#include "DemoBootloader.h"

namespace demo {

// Builds the same 26048-byte sample on each call, 2048 bytes of 0xFF and then fixed-seed noise,
// and a device configuration with matching values.
QByteArray sampleImage()
{
    QByteArray bytes(kSampleSize, char(0xFF));
    std::uint32_t x = 20240611u;
    for (qsizetype i = kImageStart; i < bytes.size(); ++i) {
        x = x * 1664525u + 1013904223u;
        // The low bits of such a generator repeat quickly, so the top byte is used.
        bytes[i] = char(x >> 24);
    }
    return bytes;
}

VirtualDeviceConfig bootloaderConfig(std::chrono::microseconds latency)
{
    VirtualDeviceConfig config;
    config.serial = QStringLiteral("KX312");
    config.info = {kImageStart, kSampleSize, kSampleSize};
    config.latency = latency;
    config.keepReceived = false;
    return config;
}

} // namespace demo
