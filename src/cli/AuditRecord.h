// SPDX-FileCopyrightText: 2026 ZELMORA BootLoader developers
// SPDX-License-Identifier: Apache-2.0

#pragma once
// The two records the audit log holds per attempt on a unit: "started", written before the
// first report that erases, writes or reads the unit's memory, and "finished", which carries
// the fields of the JSON `result` event under the same names. The layout is versioned
// (AuditLog::kSchema) and documented in zelmora-flash(1).

#include "StationReport.h"

#include <QDateTime>
#include <QJsonObject>

#include <optional>

struct AuditAttempt
{
    QString id;           // unique per attempt (a UUID without braces)
    QString station;      // --station, default the host name
    QString operatorName; // --operator, may be empty
    Command command = Command::Program;
    DeviceLabel device;   // port, node, serial
    QString bootloader;   // "x.y", from the serial
    QString model;        // from the serial
    std::optional<ImageInfo> image;
    int attempt = 1;      // 1, then 2, 3, ... for --retries
    int unit = 0;         // the unit's number in this run of the station (automatic mode)
    QDateTime started;    // UTC
};

// A new attempt id.
QString newAttemptId();

QJsonObject startedRecord(const AuditAttempt& attempt);
// resultFields: the JSON `result` event's object for the attempt (JsonOutput::resultObject).
QJsonObject finishedRecord(const AuditAttempt& attempt, const QJsonObject& resultFields,
                           const QDateTime& ended);
