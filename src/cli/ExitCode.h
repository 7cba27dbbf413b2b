// SPDX-FileCopyrightText: 2026 ZELMORA BootLoader developers
// SPDX-License-Identifier: Apache-2.0

#pragma once
// The command's exit status: one distinct value per reason a script may want to act on.

#include <QString>

enum class ExitCode : int {
    Ok = 0,            // everything done (and verified, for program and verify)
    Mismatch = 1,      // the device's memory differs from the image
    Usage = 2,         // the command line makes no sense
    NoDevice = 3,      // no bootloader, several and none chosen, or a chosen one is not there
    NoAccess = 4,      // a bootloader is there but may not be opened
    Communication = 5, // no reply in time, a write failed, the device went away
    ImageRefused = 6,  // the image file or the device's values rule the run out; nothing sent
    InUse = 7,         // another program holds the device
    AuditLog = 8,      // the audit log could not be written
    Interrupted = 130, // SIGINT
    Terminated = 143,  // SIGTERM
};

// With several devices the most severe code wins: being stopped from outside, then a log
// that lost a unit's record (audit log), then a device left half done (communication), then one holding the wrong bytes (mismatch), then devices
// that were never touched (no access, in use, refused image, no device), then a usage error.
int severity(ExitCode code);
ExitCode mostSevere(ExitCode a, ExitCode b);

// The JSON name of the code ("mismatch", "no_device", ...): stable, never translated.
QString exitCodeName(ExitCode code);
