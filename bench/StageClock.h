// SPDX-FileCopyrightText: 2026 ZELMORA BootLoader developers
// SPDX-License-Identifier: Apache-2.0

#pragma once
// Times the stages of a run from the events its progress observer gets, so the figures do not
// hang on how a front end words them. Used on one thread at a time: the run's.

#include "Measure.h"
#include "ProgressObserver.h"

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace bench {

inline const char* stageName(Stage stage)
{
    switch (stage) {
    case Stage::Erase:
        return "erase";
    case Stage::Write:
        return "write";
    case Stage::Read:
        return "read";
    case Stage::Verify:
        return "verify";
    }
    return "?";
}

class StageClock final : public ProgressObserver
{
public:
    struct Mark
    {
        Stage stage;
        std::int64_t startNs = 0;
        std::int64_t endNs = 0; // 0 while the stage has not ended
        StageEnd how = StageEnd::Done;
    };

    void clear() { marks_.clear(); }
    const std::vector<Mark>& marks() const { return marks_; }

    // Whether the run got to `stage` and it ended well.
    bool endedDone(Stage stage) const
    {
        for (const Mark& m : marks_)
            if (m.stage == stage)
                return m.endNs != 0 && m.how == StageEnd::Done;
        return false;
    }

    // Where the time from t0 to t1 went, in ms: what came before the first stage (named
    // `beforeFirst`), each stage, the gaps between them, and what came after the last.
    std::vector<std::pair<double, std::string>> stageTimes(std::int64_t t0, std::int64_t t1,
                                                           const char* beforeFirst) const
    {
        std::vector<std::pair<double, std::string>> stages;
        const auto ms = [](std::int64_t ns) { return double(ns) / 1e6; };
        std::int64_t previous = t0;
        for (const Mark& m : marks_) {
            stages.push_back({ms(m.startNs - previous), previous == t0
                                                            ? std::string(beforeFirst)
                                                            : std::string("between stages")});
            const std::int64_t end = m.endNs != 0 ? m.endNs : t1;
            stages.push_back({ms(end - m.startNs), stageName(m.stage)});
            previous = end;
        }
        stages.push_back({ms(t1 - previous), "after the last stage (result lines)"});
        return stages;
    }

    void stageStarted(Stage stage, std::uint64_t, ProgressUnit) override
    {
        marks_.push_back({stage, nowNs(), 0});
    }
    void advanced(Stage, std::uint64_t) override {}
    void stageEnded(Stage stage, StageEnd how) override
    {
        if (!marks_.empty() && marks_.back().stage == stage) {
            marks_.back().endNs = nowNs();
            marks_.back().how = how;
        }
    }

private:
    std::vector<Mark> marks_;
};

} // namespace bench
