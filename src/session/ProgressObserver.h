// SPDX-FileCopyrightText: 2026 ZELMORA BootLoader developers
// SPDX-License-Identifier: Apache-2.0

#pragma once
// The narrow view of a running operation that front ends get: a stage starts, advances one
// unit at a time, and ends. A window's bar, a terminal line and a JSON writer are observers
// of the same run.

#include "ProgressUnit.h"

#include <cstdint>

enum class Stage { Erase, Write, Read, Verify };
enum class StageEnd { Done, NoReply, WriteFailed, Released, Cancelled };

class ProgressObserver
{
public:
    virtual ~ProgressObserver() = default;
    // `count` and `unit` are what a bar paced per unit needs: write: the image bytes from
    // ImageStart on, one tick per report; read: ReadLength, one tick per report; verify: the
    // last compared position, one tick per byte; erase: 1, one tick for its report.
    virtual void stageStarted(Stage stage, std::uint64_t count, ProgressUnit unit) = 0;
    // Once per unit of work; `bytesDone` counts the bytes written, read or compared so far in
    // this stage.
    virtual void advanced(Stage stage, std::uint64_t bytesDone) = 0;
    virtual void stageEnded(Stage stage, StageEnd how) = 0;
};

// For callers that want only the result.
class NoProgress final : public ProgressObserver
{
public:
    void stageStarted(Stage, std::uint64_t, ProgressUnit) override {}
    void advanced(Stage, std::uint64_t) override {}
    void stageEnded(Stage, StageEnd) override {}
};
