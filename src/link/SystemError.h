// SPDX-FileCopyrightText: 2026 ZELMORA BootLoader developers
// SPDX-License-Identifier: Apache-2.0

#pragma once
// The one shape of a failure the operating system reports: its error code and what the
// program was doing when it came. The link reports every such failure this way; the
// session's results carry it on, and each front end words it.

#include <QString>

#include <cerrno>

struct SystemError
{
    enum class Action {
        Open,     // opening the device node
        Describe, // reading the device's report lengths
        Claim,    // taking the program's lock on the device: another program holds it
        Write,    // writing an output report
        Read,     // reading an input report: the device can no longer be read
    };

    int code = 0; // the system's code (errno)
    Action action = Action::Open;

    // Another program holds the device: front ends tell this apart from the system refusing
    // access.
    bool inUse() const { return action == Action::Claim; }
    // The system's permissions keep the program out.
    bool accessDenied() const { return !inUse() && (code == EACCES || code == EPERM); }

    friend bool operator==(const SystemError&, const SystemError&) = default;
};

// The operating system's message text for an error code, in the user's language where the
// system has one.
QString systemErrorText(int code);

// The same text with every trailing blank, control character and period removed, ready to be
// quoted inside a sentence of ours.
QString trimmedSystemErrorText(int code);
