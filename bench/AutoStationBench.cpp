// SPDX-FileCopyrightText: 2026 ZELMORA BootLoader developers
// SPDX-License-Identifier: Apache-2.0

#include "AutoStationBench.h"

#include "AutoHumanOutput.h"
#include "AutoStation.h"
#include "BenchSupport.h"
#include "CommandLine.h"
#include "JsonOutput.h"
#include "Measure.h"

#include <QCoreApplication>
#include <QTimer>

#include <algorithm>
#include <map>

namespace bench {

namespace {

QString socketPort(int i)
{
    return QStringLiteral("3-%1").arg(i + 1);
}

// A sample takes time of its own: residentKiB() trims the heap, and the figures are read from
// /proc. One taken in deviceFinished() therefore counts towards that batch's wall time.
ProcessSample sampleProcess(int units)
{
    return {units, residentKiB(), openDescriptors(), threadCount()};
}

// Plugs the plan's batches in as the station reports results; an output of the station, so
// every step follows what the station has said so far.
class PlugDriver : public StationOutput
{
public:
    // Keeps references to the plan and the run and plain pointers to the devices, so all three
    // must outlive the driver. Only the first atOnce sockets are used; the index is not checked
    // here, because AutoStationBench::run() has already compared atOnce with the number of
    // sockets.
    PlugDriver(VirtualHidBackend& backend, const std::vector<std::shared_ptr<VirtualDevice>>& sockets,
               const AutoBenchPlan& plan, AutoBenchRun& run)
        : backend_(backend), plan_(plan), run_(run)
    {
        for (int i = 0; i < plan.atOnce; ++i)
            byPort_[socketPort(i)] = sockets[std::size_t(i)].get();
    }

    // The first batch waits for this call, so that its units are new arrivals to the station and
    // not devices it found at the start and left alone.
    void autoStarted(const std::vector<DeviceLabel>& leftAlone) override
    {
        if (!leftAlone.empty())
            fail("a virtual unit was plugged in before automatic mode started");
        plugBatch();
    }

    // Called once per result. With atOnce 2 and batches 3, results 2, 4 and 6 each close a batch,
    // and the next batch is scheduled after results 2 and 4 only.
    void deviceFinished(const DeviceOutcome& outcome) override
    {
        const auto it = byPort_.find(outcome.device.port);
        if (it == byPort_.end() || outcome.code != ExitCode::Ok)
            fail("a unit in automatic mode did not verify");
        VirtualDevice& device = *it->second;
        const auto first = device.firstReportAt();
        if (!first)
            fail("a unit finished without sending its device anything");
        // Entries are in the order of the results, not of the sockets. run() later compares their
        // number with the units it asked for.
        run_.plugToFirstReportMs.push_back(
            std::chrono::duration<double, std::milli>(*first - device.pluggedAt()).count());
        ++results_;
        if (std::find(plan_.sampleAfter.begin(), plan_.sampleAfter.end(), results_) !=
            plan_.sampleAfter.end())
            run_.samples.push_back(sampleProcess(results_));
        // Taken off the bench as soon as it is done, as an operator does.
        backend_.unplug(device);
        if (++doneInBatch_ < plan_.atOnce)
            return;
        run_.batchWallS.push_back(double(nowNs() - batchStart_) / 1e9);
        // Even a gap of zero goes through the event loop, so this callback returns to the station
        // before the next units appear. The precise timer keeps the gap to about a millisecond,
        // where a coarse one may be several percent off.
        if (++batchesDone_ < plan_.batches)
            QTimer::singleShot(plan_.gap, Qt::PreciseTimer, &backend_, [this] { plugBatch(); });
    }

private:
    void plugBatch()
    {
        // The counter and the clock are set before the first replug, so the batch's wall time
        // includes plugging in all its units.
        doneInBatch_ = 0;
        batchStart_ = nowNs();
        // The map is ordered by port text, not by socket number: with ten sockets or more, "3-10"
        // is plugged before "3-2".
        for (const auto& [port, device] : byPort_)
            backend_.replug(*device);
    }

    VirtualHidBackend& backend_;
    const AutoBenchPlan& plan_;
    AutoBenchRun& run_;
    std::map<QString, VirtualDevice*> byPort_;
    std::int64_t batchStart_ = 0;
    int doneInBatch_ = 0;
    int batchesDone_ = 0;
    int results_ = 0;
};

} // namespace

AutoStationBench::AutoStationBench(int sockets, std::size_t flashSize)
{
    // Each device is plugged once to create it and unplugged at once, so that the driver can
    // replug the same object for every batch. The serials run KX3100, KX3101 and so on.
    for (int i = 0; i < sockets; ++i) {
        VirtualDeviceConfig config;
        config.serial = QStringLiteral("KX3%1").arg(100 + i);
        config.port = socketPort(i);
        config.flashSize = flashSize;
        config.keepReceived = false;
        sockets_.push_back(backend_.plug(config));
        backend_.unplug(*sockets_.back());
    }
    // Handles the events that plugging and unplugging may have queued, so they do not fall into
    // the first run.
    QCoreApplication::processEvents();
}

AutoBenchRun AutoStationBench::run(const AutoBenchPlan& plan)
{
    if (plan.atOnce > int(sockets_.size()))
        fail("more units at once than the bench has sockets");
    const int units = plan.atOnce * plan.batches;
    const protocol::InfoValues info{0, std::uint32_t(plan.imageSize), std::uint32_t(plan.imageSize)};
    // Set anew on each run, since plans with different images or latencies may share the same
    // sockets.
    for (const auto& device : sockets_) {
        device->setInfo(info);
        device->setLatency(plan.latency);
    }
    QStringList arguments{QStringLiteral("zelmora-flash"), QStringLiteral("--auto"),
                          QStringLiteral("--all"), QStringLiteral("--expect-model"),
                          QStringLiteral("KX3"), QStringLiteral("--units"),
                          QString::number(units), QStringLiteral("--json")};
    arguments << plan.extraArguments << QStringLiteral("program") << plan.imagePath;
    const ParsedCommandLine parsed = CommandLine::parse(arguments);
    if (parsed.action != ParsedCommandLine::Action::Run)
        fail("the automatic mode's command line was refused: " + parsed.text.toStdString());

    AutoBenchRun result;
    // Both outputs still do their formatting and writing, so the run pays for them, but no
    // terminal or disk speed enters the figures.
    std::FILE* sink = std::fopen("/dev/null", "w");
    if (!sink)
        fail("cannot open /dev/null");
    result.samples.push_back(sampleProcess(-1));
    {
        // The inner scope destroys the station and its outputs before the last sample, which then
        // shows what the process still holds once they are gone.
        AutoStation station(controller_, parsed.options);
        AutoHumanOutput human(AutoHumanOutput::Mode::Plain, parsed.options, sink);
        JsonOutput json(parsed.options, sink);
        PlugDriver driver(backend_, sockets_, plan, result);
        station.addOutput(human);
        station.addOutput(json);
        station.addOutput(driver);
        const std::int64_t t0 = nowNs();
        const ExitCode code = station.run();
        result.wallS = double(nowNs() - t0) / 1e9;
        // The exit code alone is not enough: the count also shows that the driver saw a result for
        // every unit, for example 12 entries for 4 units in 3 batches.
        if (code != ExitCode::Ok || int(result.plugToFirstReportMs.size()) != units)
            fail("automatic mode did not verify every unit");
    }
    // What the station left to be deleted later goes now, as the program's loop would.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QCoreApplication::processEvents();
    result.samples.push_back(sampleProcess(-2));
    std::fclose(sink);
    return result;
}

} // namespace bench
