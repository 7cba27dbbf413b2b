// SPDX-FileCopyrightText: 2026 ZELMORA BootLoader developers
// SPDX-License-Identifier: Apache-2.0

#pragma once
// One run seen by two observers: a front end's own, and one it lends to whoever wants to watch
// the same stages (a benchmark timing them, say). The first always hears an event first.

#include "ProgressObserver.h"

class ProgressTee final : public ProgressObserver
{
public:
    ProgressTee(ProgressObserver& first, ProgressObserver* second) : first_(first), second_(second)
    {
    }

    void stageStarted(Stage stage, std::uint64_t count, ProgressUnit unit) override
    {
        first_.stageStarted(stage, count, unit);
        if (second_)
            second_->stageStarted(stage, count, unit);
    }
    void advanced(Stage stage, std::uint64_t bytesDone) override
    {
        first_.advanced(stage, bytesDone);
        if (second_)
            second_->advanced(stage, bytesDone);
    }
    void stageEnded(Stage stage, StageEnd how) override
    {
        first_.stageEnded(stage, how);
        if (second_)
            second_->stageEnded(stage, how);
    }

private:
    ProgressObserver& first_;
    ProgressObserver* second_;
};
