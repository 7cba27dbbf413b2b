// SPDX-FileCopyrightText: 2026 ZELMORA BootLoader developers
// SPDX-License-Identifier: Apache-2.0

#pragma once
// The station's events as JSON Lines on standard output (schema 1, documented in the README):
// attached, stage, progress (at most ten a second per device), result, and one summary; the
// list command writes one "device" line per bootloader, then the summary.

#include "JsonLines.h"
#include "StationReport.h"

class JsonOutput : public StationOutput
{
public:
    JsonOutput(const StationOptions& options, std::FILE* stream = stdout);

    void imageLoaded(const ImageInfo& image) override { image_ = image; }
    void attached(const DeviceLabel& device, const protocol::InfoValues& values) override;
    void stageStarted(const DeviceLabel& device, Stage stage, std::uint64_t count,
                      ProgressUnit unit) override;
    void progressed(const DeviceLabel& device, Stage stage, std::uint64_t bytesDone) override;
    void stageEnded(const DeviceLabel& device, Stage stage, StageEnd how) override;
    void deviceFinished(const DeviceOutcome& outcome) override;
    // Automatic mode: one result per attempt, the failed ones too.
    void retrying(const DeviceOutcome& failedAttempt, int nextAttempt) override;
    void stopping(int signalNumber, bool again) override;
    void finished(const RunSummary& summary) override;

    // The objects, for the tests and the summary.
    static QJsonObject deviceObject(const DeviceLabel& device);
    static QJsonObject imageObject(const ImageInfo& image);
    QJsonObject resultObject(const DeviceOutcome& outcome) const;
    // The same, for any command and image: also the audit log's finished record carries it.
    static QJsonObject resultObject(const DeviceOutcome& outcome, Command command,
                                    const std::optional<ImageInfo>& image);

private:
    const StationOptions options_;
    JsonLines lines_;
    std::optional<ImageInfo> image_;
};
