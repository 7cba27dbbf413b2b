// SPDX-FileCopyrightText: 2026 ZELMORA BootLoader developers
// SPDX-License-Identifier: Apache-2.0

#pragma once
// Everything zelmora-flash does after the application object exists, over the device
// controller its caller built: the real program passes one over the hidapi backend, the
// test-only program one over the virtual bootloader.

#include <QStringList>

#include <chrono>
#include <cstdio>
#include <functional>

class HidBackend;

struct StationStreams
{
    std::FILE* out = stdout;
    std::FILE* err = stderr;
};

// Parses `arguments`, prints help, version or a usage error, or runs the command (with
// SIGINT and SIGTERM handled) over a controller on `backend`. Returns the exit status.
int stationMain(const QStringList& arguments, HidBackend& backend,
                std::chrono::milliseconds replyTimeout, StationStreams streams = {});
