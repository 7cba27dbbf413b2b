// SPDX-FileCopyrightText: 2026 ZELMORA BootLoader developers
// SPDX-License-Identifier: Apache-2.0

#pragma once
// The station's automatic mode on a bench of virtual units: batches of units plugged in at
// once, each into a socket of its own, every unit unplugged once its result is out and the
// next batch plugged in once the last of the batch is done (each plug a new unit). Measures
// each unit's time from its plug to its info request as the device sees it, each batch's
// wall time, and the process's memory, descriptors and threads as the units go by.

#include "HidCtl.h"
#include "VirtualHidBackend.h"

#include <QString>
#include <QStringList>

#include <chrono>
#include <memory>
#include <vector>

namespace bench {

struct AutoBenchPlan
{
    int atOnce = 1;  // units plugged in at once; at most the bench's sockets
    int batches = 1; // the station is told to take atOnce * batches units
    // From a batch's last result to the next batch's plug: a person's hand takes longer.
    std::chrono::milliseconds gap{0};
    std::chrono::microseconds latency{0}; // each device's reply delay
    QString imagePath;
    std::size_t imageSize = 0;
    QStringList extraArguments; // e.g. --log FILE
    // After the result of the n-th unit (counted from 1 as results come), the process is
    // sampled; always also before the station starts and after it has gone.
    std::vector<int> sampleAfter;
};

struct ProcessSample
{
    int units = 0; // results so far; -1 before the start, -2 after the end
    long residentKiB = 0;
    int descriptors = 0;
    int threads = 0;
};

struct AutoBenchRun
{
    std::vector<double> plugToFirstReportMs; // one per unit
    std::vector<double> batchWallS;          // a batch's plug to its last result
    std::vector<ProcessSample> samples;      // in order: start, each sampleAfter, end
    double wallS = 0;                        // the station's run() as a whole
};

class AutoStationBench
{
public:
    explicit AutoStationBench(int sockets, std::size_t flashSize);

    // Runs automatic mode (`--auto --all --expect-model KX3 --units N`) over the plan; a
    // unit that does not verify ends the program (bench::fail).
    AutoBenchRun run(const AutoBenchPlan& plan);

private:
    VirtualHidBackend backend_;
    HidCtl controller_{backend_};
    std::vector<std::shared_ptr<VirtualDevice>> sockets_; // unplugged between runs
};

} // namespace bench
