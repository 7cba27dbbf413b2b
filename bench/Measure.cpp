// SPDX-FileCopyrightText: 2026 ZELMORA BootLoader developers
// SPDX-License-Identifier: Apache-2.0

#include "Measure.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <linux/magic.h>
#include <malloc.h>
#include <sched.h>
#include <sstream>
#include <string>
#include <sys/resource.h>
#include <sys/vfs.h>
#include <unistd.h>

namespace bench {

// The figure only grows, so callers subtract two readings. 1 s and 250000 µs of user time count as
// 1.25.
double processCpuSeconds()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    auto seconds = [](const timeval& t) { return double(t.tv_sec) + double(t.tv_usec) / 1e6; };
    return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

ContextSwitches contextSwitches()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    // The order matters: the first value fills voluntary, the second involuntary.
    return {usage.ru_nvcsw, usage.ru_nivcsw};
}

long peakRssKiB()
{
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line)) {
        // For a line such as "VmHWM:    5120 kB", substr(6) drops the label, and the extraction
        // skips the blanks and stops before the unit, giving 5120.
        if (line.rfind("VmHWM:", 0) == 0) {
            std::istringstream fields(line.substr(6));
            long kib = 0;
            fields >> kib;
            return kib;
        }
    }
    return 0;
}

namespace {

long statusField(const char* name)
{
    std::ifstream status("/proc/self/status");
    // The colon keeps a name from matching a longer field that begins with it. strtol then skips
    // the white space after it and stops at any unit, so "VmRSS:   5120 kB" gives 5120.
    const std::string prefix = std::string(name) + ':';
    std::string line;
    while (std::getline(status, line)) {
        if (line.rfind(prefix, 0) == 0)
            return std::strtol(line.c_str() + prefix.size(), nullptr, 10);
    }
    return -1;
}

} // namespace

long residentKiB()
{
    // Without the trim, pages that were freed but kept by the allocator would look like growth
    // from one sample to the next.
    malloc_trim(0);
    return statusField("VmRSS");
}

int openDescriptors()
{
    int count = 0;
    // The iterator leaves out "." and "..", so each entry is one descriptor.
    for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator("/proc/self/fd"))
        ++count;
    return count - 1; // the directory iterator's own
}

int threadCount()
{
    return int(statusField("Threads"));
}

const char* fileSystemType(const char* path)
{
    struct statfs fs{};
    if (statfs(path, &fs) != 0)
        return "unknown";
    switch (fs.f_type) {
    case TMPFS_MAGIC: return "tmpfs";
    // These three file systems share one magic number, so statfs cannot tell them apart.
    case EXT4_SUPER_MAGIC: return "ext2/ext3/ext4";
    case XFS_SUPER_MAGIC: return "xfs";
    case BTRFS_SUPER_MAGIC: return "btrfs";
    case OVERLAYFS_SUPER_MAGIC: return "overlayfs";
    case NFS_SUPER_MAGIC: return "nfs";
    default: return "other";
    }
}

int coresOnline()
{
    return int(sysconf(_SC_NPROCESSORS_ONLN));
}

int coresUsable()
{
    cpu_set_t set;
    CPU_ZERO(&set);
    // The call fails where the kernel's mask is larger than cpu_set_t; the number of online
    // processors then stands in.
    if (sched_getaffinity(0, sizeof set, &set) != 0)
        return coresOnline();
    return CPU_COUNT(&set);
}

// /proc/thread-self is resolved when the file is opened, so the descriptor has to be thread_local:
// one shared by all threads would keep reporting on the thread that opened it.
std::int64_t runQueueWaitNs()
{
    // Kept open: the responsiveness timer asks every few milliseconds, and one read costs
    // less than an open, a read and a close.
    thread_local const int fd = ::open("/proc/thread-self/schedstat", O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return -1;
    char text[96];
    // Reading at offset 0 each time gives fresh figures from the open descriptor without a seek.
    // One byte is kept back for the terminator.
    const ssize_t n = ::pread(fd, text, sizeof text - 1, 0);
    if (n <= 0)
        return -1;
    text[n] = '\0';
    // "time on a processor" "time waiting for one" "time slices"
    char* end = nullptr;
    // This call only moves `end` past the first number. For "1200 350 7" the next one returns 350.
    std::strtoll(text, &end, 10);
    return std::strtoll(end, nullptr, 10);
}

double loadAverage()
{
    std::ifstream file("/proc/loadavg");
    double load = -1;
    file >> load;
    // A failed extraction may overwrite load with 0, so the stream's state decides, not the value
    // set beforehand.
    return file ? load : -1;
}

// Sorts its own copy, so the caller's order stays. {4, 1, 3, 2} gives (2 + 3) / 2 = 2.5, and an
// empty list gives 0.
double median(std::vector<double> values)
{
    if (values.empty())
        return 0;
    std::sort(values.begin(), values.end());
    const std::size_t n = values.size();
    return n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

double percentile(std::vector<double> values, double p)
{
    if (values.empty())
        return 0;
    std::sort(values.begin(), values.end());
    // With ten values, p = 95 gives ceil(9.5) = 10, the largest, and p = 50 gives the fifth
    // smallest with no averaging. The clamp keeps a rank of 0 from wrapping round when 1 is
    // subtracted.
    const auto rank = std::size_t(std::ceil(p / 100.0 * double(values.size())));
    return values[std::clamp<std::size_t>(rank, 1, values.size()) - 1];
}

} // namespace bench
