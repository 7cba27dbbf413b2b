// SPDX-FileCopyrightText: 2026 ZELMORA BootLoader developers
// SPDX-License-Identifier: Apache-2.0

#pragma once
// Clocks, process figures and the statistics the benchmark reports.

#include <chrono>
#include <cstdint>
#include <vector>

namespace bench {

inline std::int64_t nowNs()
{
    return std::chrono::duration_cast<std::chrono::nanoseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// User + system time of the whole process (all threads), in seconds.
double processCpuSeconds();
// Context switches of the whole process so far (all its threads, those ended included).
// Voluntary ones are the times a thread went to sleep waiting for something: the wake-ups a
// run costs on top of its processor time.
struct ContextSwitches
{
    long voluntary = 0;
    long involuntary = 0;
};
ContextSwitches contextSwitches();
// Peak resident set size of this process (VmHWM), in KiB; 0 when it cannot be read.
long peakRssKiB();
// Resident memory (VmRSS) in KiB once the allocator has given back what it merely keeps in
// its free lists; -1 when it cannot be read.
long residentKiB();
// Open file descriptors and threads of this process now.
int openDescriptors();
int threadCount();
// The type of the file system holding `path` ("ext2/ext3", "tmpfs", ...), from statfs(2).
const char* fileSystemType(const char* path);
// Processors online, and those this process may run on.
int coresOnline();
int coresUsable();

// Nanoseconds the calling thread has spent runnable but waiting for a processor, from
// /proc/thread-self/schedstat; -1 where the kernel does not keep it. The file is opened once
// per thread that asks.
std::int64_t runQueueWaitNs();
// The system's load average over the last minute, or -1.
double loadAverage();

double median(std::vector<double> values);
// Nearest-rank percentile, p in (0, 100].
double percentile(std::vector<double> values, double p);

} // namespace bench
