// SPDX-FileCopyrightText: 2026 ZELMORA BootLoader developers
// SPDX-License-Identifier: Apache-2.0

#include "ExitCode.h"

// Ranks the exit codes and gives them their JSON names. The rank is kept apart from the number the
// process exits with, so codes of several devices can be folded pairwise through mostSevere:
// Mismatch is number 1 but rank 6, Usage is number 2 but rank 1. A new enumerator needs a rank
// here and a name in exitCodeName, else it ranks like Ok and its name is empty.
int severity(ExitCode code)
{
    switch (code) {
    case ExitCode::Ok:
        return 0;
    case ExitCode::Usage:
        return 1;
    case ExitCode::NoDevice:
        return 2;
    case ExitCode::ImageRefused:
        return 3;
    case ExitCode::InUse:
        return 4;
    case ExitCode::NoAccess:
        return 5;
    case ExitCode::Mismatch:
        return 6;
    case ExitCode::Communication:
        return 7;
    case ExitCode::AuditLog:
        return 8;
    case ExitCode::Interrupted:
        return 9;
    case ExitCode::Terminated:
        return 10;
    }
    return 0;
}

// Each enumerator has its own rank, so the argument order does not matter, and Ok is a neutral
// start for a fold. NoDevice with Mismatch compares 2 with 6 and gives Mismatch, although its
// number is the lower one.
ExitCode mostSevere(ExitCode a, ExitCode b)
{
    return severity(b) > severity(a) ? b : a;
}

QString exitCodeName(ExitCode code)
{
    switch (code) {
    case ExitCode::Ok:
        return QStringLiteral("ok");
    case ExitCode::Mismatch:
        return QStringLiteral("mismatch");
    case ExitCode::Usage:
        return QStringLiteral("usage");
    case ExitCode::NoDevice:
        return QStringLiteral("no_device");
    case ExitCode::NoAccess:
        return QStringLiteral("no_access");
    case ExitCode::Communication:
        return QStringLiteral("communication");
    case ExitCode::ImageRefused:
        return QStringLiteral("image_refused");
    case ExitCode::InUse:
        return QStringLiteral("in_use");
    case ExitCode::AuditLog:
        return QStringLiteral("audit_log");
    case ExitCode::Interrupted:
        return QStringLiteral("interrupted");
    case ExitCode::Terminated:
        return QStringLiteral("terminated");
    }
    return {};
}
