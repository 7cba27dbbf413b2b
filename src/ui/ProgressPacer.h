// SPDX-FileCopyrightText: 2026 ZELMORA BootLoader developers
// SPDX-License-Identifier: Apache-2.0

#pragma once
// Turns the ticks of a phase (one per byte or per report) into at most 100 steps of the bar.

#include "ProgressUnit.h"

#include <QElapsedTimer>
#include <QProgressBar>
#include <QTimer>

#include <chrono>
#include <cstdint>

class ProgressPacer
{
public:
    explicit ProgressPacer(QProgressBar& bar);

    void ProgressStart(std::uint64_t count, ProgressUnit unit);
    void ProgressTick();
    // Puts the bar back at its start; its range stays.
    void ProgressReset() { setBarValue(bar_.minimum()); }
    // The phase's maximum, which the bar's own range shows only while it is above 0.
    int maximum() const { return maximum_; }

    // Ticks since the bar last stepped, and ticks per step.
    std::uint64_t progressCount() const { return ProgressCount; }
    std::uint64_t progressDivisor() const { return ProgressDivisor; }

    // The bar is painted at most once in this time. Every step still sets its value (and
    // emits valueChanged) at once; only the picture of a step that comes sooner waits.
    static constexpr std::chrono::milliseconds kFrame{50};

private:
    void setMaximum(int maximum);
    void setBarValue(int value);
    void endHold();

    QProgressBar& bar_;
    int maximum_;
    std::uint64_t ProgressCount = 0;
    std::uint64_t ProgressDivisor = 1;
    // A step repaints the bar on the spot, and a fast phase takes a hundred steps in a few
    // milliseconds: drawing each one would cost more than the phase's own work. So after a
    // picture the bar's repaints are held back until the frame is over, then it is painted
    // once as it stands.
    QElapsedTimer lastPicture_;
    QTimer frame_;
    bool holding_ = false;
};
