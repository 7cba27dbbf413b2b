// SPDX-FileCopyrightText: 2026 ZELMORA BootLoader developers
// SPDX-License-Identifier: Apache-2.0

#pragma once
// How one unit's attempt ended, in the station's terms: the access facts, the device's state,
// the read-out file and the exit code, worked out from the attempt's result. One set of rules
// for every way a unit is run.

#include "StationReport.h"

struct SettleFacts
{
    Command command = Command::List;
    std::size_t imageSize = 0;
    QString readOutFile; // read: where this unit's memory goes
    bool force = false;  // read: an existing file may be replaced
    QStringList ruleFolders;
    int signal = 0;      // SIGINT / SIGTERM once the station was told to stop
};

// Fills in the outcome (all but its device label and attempts) from the attempt's result.
void settleOutcome(DeviceOutcome& outcome, const DeviceRunResult& result, const SettleFacts& facts);

ExitCode deviceExitCode(const DeviceOutcome& outcome, Command command, int signal);
// The exit code of a unit refused for this reason: the one table of them.
ExitCode refusalExitCode(Refusal refusal);
// 130 for SIGINT, 143 for SIGTERM.
ExitCode interruptionCode(int signal);

// program: how many of the bytes written were never compared, because the device's VerifyEnd
// stops the read-back before the image's end. Zero where nothing was compared at all.
std::uint64_t bytesNotCompared(Command command, const DeviceRunResult& result);

// A failure of the link (no reply, a failed write) that another attempt may get past; not an
// unplug, a mismatch, a refusal or a cancel.
bool isCommunicationFailure(const DeviceRunResult& result);
