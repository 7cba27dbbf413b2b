// SPDX-FileCopyrightText: 2026 ZELMORA BootLoader developers
// SPDX-License-Identifier: Apache-2.0

#pragma once
// What every station does before it touches a device: the image is read once and checked
// against --expect-sha256, and the audit log of --log is opened. Shared by the one-shot
// station and the automatic mode, which then run their units the same way.

#include "AuditLog.h"
#include "DeviceRun.h"
#include "StationReport.h"

#include <functional>
#include <memory>
#include <optional>
#include <span>

// Opens the audit log of --log; the program's is AuditLog::open, a test's may fail.
using AuditLogOpener =
    std::function<std::unique_ptr<AuditLog>(const QString& path, QString* errorText)>;
AuditLogOpener defaultAuditLogOpener();

QString sha256Hex(std::span<const std::uint8_t> bytes);

struct StationImage
{
    ImageInfo info;
    ImageBytes bytes; // read once: a file changed on disk during the run changes nothing
};

// program, verify: the image, or why the run is refused before anything is sent.
std::optional<RunProblem> loadStationImage(const StationOptions& options, StationImage& image);

// The audit log when --log asks for one (never for list, which touches no unit's memory),
// or why the run is refused before anything is sent.
std::optional<RunProblem> openStationLog(const StationOptions& options,
                                         const AuditLogOpener& opener,
                                         std::unique_ptr<AuditLog>& log);
