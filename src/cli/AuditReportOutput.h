// SPDX-FileCopyrightText: 2026 ZELMORA BootLoader developers
// SPDX-License-Identifier: Apache-2.0

#pragma once
// zelmora-flash report's output: the tables for people (in their language), or JSON Lines
// (one "tally" line per image, port and hour, one "interrupted" line per attempt that never
// finished, one "skipped_line" per torn or foreign line, then a "report" line with the totals).

#include "AuditReport.h"
#include "JsonLines.h"

#include <QCoreApplication>

class AuditReportOutput
{
    Q_DECLARE_TR_FUNCTIONS(AuditReportOutput)
public:
    // hours: how the summary was made, so that the times are labelled alike.
    static QString text(const AuditSummary& summary, AuditReader::Hours hours);
    static void json(JsonLines& lines, const AuditSummary& summary, AuditReader::Hours hours);
    // A log that could not be read, for standard error.
    static QString unreadable(const AuditUnreadable& file);
};
