// SPDX-FileCopyrightText: 2026 ZELMORA BootLoader developers
// SPDX-License-Identifier: Apache-2.0

#pragma once
// The station's values in words for people, in the user's language (English, Polish). JSON
// output never uses these.

#include "StationReport.h"

#include <QCoreApplication>

class Wording
{
    Q_DECLARE_TR_FUNCTIONS(Wording)
public:
    static QString stage(Stage stage);
    static QString noReply(std::optional<Stage> during);
    // The reason an operation was refused, as a part of a line.
    static QString refusal(Refusal refusal);
    // "<stage> done", for the line that ends a stage.
    static QString stageDone(Stage stage);
    static QString imageError(ImageLoadError error, int systemError, const QString& file);
    // One short phrase for the table: "verified", "no reply while writing", ...
    static QString result(Command command, const DeviceOutcome& outcome);
    // What went wrong before any device ran, with what to do about it; several lines.
    static QString problem(const RunProblem& problem);
    // --wait: what the station is waiting for.
    static QString waiting(const DeviceChoice& choice, const StationOptions& options);
    static QString device(const DeviceLabel& device);
    static QString seconds(std::chrono::milliseconds elapsed);
    static QString bytes(std::uint64_t count);
    // What stopped the station, as the system's users call it (SignalWords*.cpp, one per
    // system): SIGINT, SIGTERM; Ctrl-C, Ctrl-Break on Windows.
    static QString signal(int signalNumber);
};
