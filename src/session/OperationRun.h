// SPDX-FileCopyrightText: 2026 ZELMORA BootLoader developers
// SPDX-License-Identifier: Apache-2.0

#pragma once
// One operation on a session, from its checks to its result: the stages in their order, each
// report exchanged and accounted for, progress told to the observer after each unit of work.

#include "OperationResult.h"
#include "OperationTarget.h"
#include "ProgressObserver.h"

#include <span>
#include <vector>

class OperationRun
{
public:
    OperationRun(OperationTarget& session, ProgressObserver& progress);

    OperationResult erase();
    OperationResult program(std::span<const std::uint8_t> image);
    OperationResult verify(std::span<const std::uint8_t> image);
    OperationResult readOut();

private:
    // The memory as read back: a position counts as read only once a reply carried it.
    struct ReadBack
    {
        std::vector<std::uint8_t> bytes;
        std::vector<bool> read;
    };
    static ReadBack sizedReadBack(std::size_t size);

    // Takes the device values the run goes by; false (with the result set) when there are
    // none or the device has been let go.
    bool begin();
    bool refuse(Refusal refusal);
    bool refuseImage(std::span<const std::uint8_t> image);
    bool cancelledBeforeStart();
    bool eraseStage();
    bool writeStage(std::span<const std::uint8_t> image);
    bool readStage(ReadBack& into);
    bool compareStage(std::span<const std::uint8_t> image, const ReadBack& readBack);

    void startStage(Stage stage, std::uint64_t count, ProgressUnit unit);
    void endStage(Stage stage, StageEnd how);
    // One report of a stage, sent to the run's device and answered.
    bool exchangeUnit(Stage stage, const protocol::Report& report, ReplyFlag flag);
    // After each unit of work: progress, pending events; false once the run has to stop.
    bool unitDone(Stage stage, std::uint64_t bytesDone);
    bool stopped(Stage stage);
    bool sameDevice() const;
    OperationResult finish(Outcome outcome);

    OperationTarget& session_;
    ProgressObserver& progress_;
    OperationResult result_;
    // The device values the run was checked against; later info reports do not change them.
    protocol::InfoValues values_;
    std::uint64_t attachment_;
};
