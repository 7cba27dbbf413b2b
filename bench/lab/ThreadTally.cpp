// SPDX-FileCopyrightText: 2026 ZELMORA BootLoader developers
// SPDX-License-Identifier: Apache-2.0

#include "ThreadTally.h"

#include <filesystem>
#include <fstream>
#include <sstream>

#include <unistd.h>

namespace labbench {

namespace {

std::string firstLine(const std::filesystem::path& file)
{
    std::ifstream in(file);
    std::string line;
    std::getline(in, line);
    return line;
}

long voluntarySwitches(const std::filesystem::path& status)
{
    std::ifstream in(status);
    const std::string key = "voluntary_ctxt_switches:";
    for (std::string line; std::getline(in, line);)
        if (line.rfind(key, 0) == 0)
            return std::stol(line.substr(key.size()));
    return 0;
}

} // namespace

ThreadSnapshot ThreadSnapshot::take()
{
    ThreadSnapshot snapshot;
    const std::string programName = firstLine("/proc/self/comm");
    const int mainId = int(::getpid());
    const int selfId = int(::gettid());
    const std::string selfName = firstLine("/proc/thread-self/comm");
    std::error_code error;
    for (const auto& task : std::filesystem::directory_iterator("/proc/self/task", error)) {
        const int id = std::atoi(task.path().filename().c_str());
        Entry entry;
        entry.name = firstLine(task.path() / "comm");
        // A thread started without a name of its own carries the name of the thread that
        // started it: the program's, or that of the thread taking the snapshot.
        if (id == mainId)
            entry.name = "main";
        else if (id != selfId && (entry.name == programName || entry.name == selfName))
            entry.name = "unnamed";
        // "time on a processor" "time waiting for one" "time slices"
        std::istringstream(firstLine(task.path() / "schedstat")) >> entry.cpuNs;
        entry.voluntary = voluntarySwitches(task.path() / "status");
        snapshot.threads_[id] = entry;
    }
    return snapshot;
}

std::vector<ThreadUse> ThreadSnapshot::since(const ThreadSnapshot& before) const
{
    std::map<std::string, ThreadUse> groups;
    for (const auto& [id, now] : threads_) {
        const auto earlier = before.threads_.find(id);
        const bool known = earlier != before.threads_.end();
        ThreadUse& group = groups[now.name];
        group.name = now.name;
        group.cpuMs += double(now.cpuNs - (known ? earlier->second.cpuNs : 0)) / 1e6;
        group.wakeUps += now.voluntary - (known ? earlier->second.voluntary : 0);
    }
    std::vector<ThreadUse> uses;
    for (auto& [name, use] : groups)
        uses.push_back(use);
    return uses;
}

} // namespace labbench
