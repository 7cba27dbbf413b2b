// SPDX-FileCopyrightText: 2026 ZELMORA BootLoader developers
// SPDX-License-Identifier: Apache-2.0

#pragma once
// Which of this process's threads a run kept busy: each thread's processor time and voluntary
// context switches (the times it went to sleep waiting, each a wake-up later), from
// /proc/self/task. Threads are grouped by name; the main thread is named "main", and threads
// left unnamed "unnamed".

#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace labbench {

struct ThreadUse
{
    std::string name;
    double cpuMs = 0;
    long wakeUps = 0;
};

class ThreadSnapshot
{
public:
    static ThreadSnapshot take();
    // What each group of threads did since `before`; a thread that started since counts from
    // nothing, one that ended since is missing.
    std::vector<ThreadUse> since(const ThreadSnapshot& before) const;

private:
    struct Entry
    {
        std::string name;
        std::int64_t cpuNs = 0;
        long voluntary = 0;
    };
    std::map<int, Entry> threads_;
};

} // namespace labbench
