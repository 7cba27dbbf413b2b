// SPDX-FileCopyrightText: 2026 ZELMORA BootLoader developers
// SPDX-License-Identifier: Apache-2.0

#include "ResidentMemory.h"

#include <QFile>

#include <cstdio>

#include <malloc.h>

// Measures this process's resident size through Linux's /proc and judges a growth figure against
// the goal.
long residentKiB()
{
    malloc_trim(0);
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray& line : status.readAll().split('\n')) {
        // "VmRSS:   5120 kB" loses its six-character label and the padding, and the first word
        // gives 5120.
        if (line.startsWith("VmRSS:"))
            return line.mid(6).trimmed().split(' ').value(0).toLong();
    }
    return -1;
}

const char* growthNote()
{
    return kSanitizedBuild ? " (sanitizer build: freed memory is held in quarantine, not a goal)"
                           : "";
}

bool growthMeetsGoal(long growthKiB)
{
    // The goal is exclusive: growth of exactly 1024 KiB fails.
    if (kSanitizedBuild || growthKiB < kGrowthGoalKiB)
        return true;
    std::printf("resident memory grew by %ld KiB, the goal is under %ld KiB\n", growthKiB,
                kGrowthGoalKiB);
    return false;
}
