// SPDX-FileCopyrightText: 2026 ZELMORA BootLoader developers
// SPDX-License-Identifier: Apache-2.0

// bl_bench_station: the command-line station against what the protocol allows.
//
// Everything runs in one process over the virtual bootloader, each device answering every
// report after 1 ms unless said otherwise. Figures (the median over the repetitions, runs
// alternating):
//  1. `program` of one device, the whole station run (image load, device choice, attachment,
//     erase, write, read back, verify, its terminal and JSON output), against a bare loop of
//     the same reports sent through DeviceSession::SendReport on a thread of its own, as the
//     station runs its sessions; goal <= 1.03.
//  2. `program --all` on eight devices against `program` on one of them alone (wall);
//     goal <= 1.15.
//  3. CPU (user + system, all threads) per device during runs 1 and 2, as a share of the wall.
//  4. Automatic mode, from a unit's plug to its info request as the device sees it, one unit
//     at a time (each replugged a moment after its result) and 16 plugged in at once, with a
//     small image: median and worst over every plug of every repetition; goals <= 20 ms and
//     <= 100 ms. The virtual device is never refused, so udev's permission grace never
//     comes into it.
//  5. Automatic mode, 32 units plugged in at once against one (wall, from the plug to the
//     last result); goal <= 1.15.
//  6. `program` of one device with `--log` on against off (wall), the log on the build
//     folder's disk; goal <= 1.02.
//  7. Once, at the end: 1,000 units back to back through automatic mode with `--log`, each
//     plugged in as the one before goes, 0 ms latency: resident memory after unit 100 and
//     after unit 1,000 (goal: <= 1 MiB growth), open descriptors and threads before the
//     station starts and after it ends (goal: the same).
// The table goes to standard output. Exit status: 0 every goal met, 1 one is not, 2 a run did
// not end as it should.

#include "AutoStationBench.h"
#include "BenchSupport.h"
#include "CommandLine.h"
#include "DeviceSession.h"
#include "HumanOutput.h"
#include "JsonOutput.h"
#include "Measure.h"
#include "Station.h"
#include "VirtualHidBackend.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QThread>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

namespace {

using namespace std::chrono_literals;
using bench::fail;
using bench::median;
using bench::patternImage;
using bench::nowNs;

constexpr std::size_t kImageSize = protocol::kMaxTransfer;
constexpr std::chrono::microseconds kDeviceLatency = 1ms;
constexpr int kDevices = 8;
constexpr int kDefaultRepetitions = 5;
constexpr double kGoalOverhead = 1.03;
constexpr double kGoalParallel = 1.15;
// Automatic mode: a small image, so that plugs come often.
constexpr std::size_t kSmallImageSize = 4096;
constexpr int kPlugsOneAtATime = 10; // per repetition
constexpr int kAtOnce = 16;
constexpr int kBatchesAtOnce = 2; // per repetition
constexpr std::chrono::milliseconds kReplugGap{20};
constexpr double kGoalPlugMedianMs = 20;
constexpr double kGoalPlugWorstMs = 100;
constexpr int kManyAtOnce = 32;
constexpr double kGoalLog = 1.02;
constexpr int kSoakUnits = 1000;
constexpr int kSoakFrom = 100;
constexpr long kGoalGrowthKiB = 1024;

struct Figures
{
    double wallS = 0;
    double cpuS = 0;
};

class Bench
{
public:
    Bench() : sink_(std::fopen("/dev/null", "w"))
    {
        if (!dir_.isValid() || !sink_)
            fail("cannot set up the files");
        imagePath_ = writeImage(QStringLiteral("bench.upg"), kImageSize);
        smallImagePath_ = writeImage(QStringLiteral("small.upg"), kSmallImageSize);
        // On the build folder's disk, not in a memory file system: what a station's log
        // costs is its fsync.
        if (!logDir_.isValid())
            fail("cannot make a folder for the audit log beside the program");
        logPath_ = QDir(logDir_.path()).filePath(QStringLiteral("audit.jsonl"));
        for (int i = 0; i < kDevices; ++i) {
            VirtualDeviceConfig config;
            config.serial = QStringLiteral("KX3%1").arg(10 + i);
            config.port = QStringLiteral("1-%1").arg(i + 1);
            config.info = {0, std::uint32_t(kImageSize), std::uint32_t(kImageSize)};
            config.flashSize = kImageSize;
            config.latency = kDeviceLatency;
            config.keepReceived = false;
            devices_.push_back(backend_.plug(config));
        }
        QCoreApplication::processEvents();
    }
    ~Bench() { std::fclose(sink_); }

    const QString& logPath() const { return logPath_; }
    // The runs with --log wrote their records (a started and a finished per unit), so
    // that their figure measures a log that was written.
    void expectLogRecords(int units) const
    {
        QFile log(logPath_);
        if (!log.open(QIODevice::ReadOnly) || log.readAll().count('\n') != 2 * units)
            fail("the audit log does not hold two records per unit run with --log");
    }
    const char* logFileSystem() const { return bench::fileSystemType(qPrintable(logDir_.path())); }

    // Automatic mode: plugs one at a time or `atOnce` at once with the small image (figure 4).
    bench::AutoBenchRun plugs(int atOnce, int batches)
    {
        bench::AutoBenchPlan plan;
        plan.atOnce = atOnce;
        plan.batches = batches;
        plan.gap = kReplugGap;
        plan.latency = kDeviceLatency;
        plan.imagePath = smallImagePath_;
        plan.imageSize = kSmallImageSize;
        return autoBench_.run(plan);
    }
    // Automatic mode, `atOnce` units with the whole image (figure 5).
    bench::AutoBenchRun wholeImage(int atOnce)
    {
        bench::AutoBenchPlan plan;
        plan.atOnce = atOnce;
        plan.latency = kDeviceLatency;
        plan.imagePath = imagePath_;
        plan.imageSize = kImageSize;
        return autoBench_.run(plan);
    }
    // Automatic mode, kSoakUnits back to back with the log on (figure 7).
    bench::AutoBenchRun soak()
    {
        bench::AutoBenchPlan plan;
        plan.batches = kSoakUnits;
        plan.imagePath = smallImagePath_;
        plan.imageSize = kSmallImageSize;
        plan.extraArguments = {QStringLiteral("--log"), logPath_};
        plan.sampleAfter = {kSoakFrom, kSoakUnits};
        return autoBench_.run(plan);
    }

    std::size_t reportsPerRun() const { return 2 + 2 * protocol::ChunkPlan(kImageSize).size(); }

    Figures station(const QString& choice, int devices, const QStringList& extra = {})
    {
        const ParsedCommandLine parsed = CommandLine::parse(
            QStringList{QStringLiteral("zelmora-flash"), QStringLiteral("program"),
                        QStringLiteral("--json"), imagePath_, choice} +
            extra);
        if (parsed.action != ParsedCommandLine::Action::Run)
            fail("the command line was refused");
        Station station(controller_, parsed.options);
        HumanOutput human(HumanOutput::Mode::Plain, parsed.options, sink_, sink_);
        JsonOutput json(parsed.options, sink_);
        station.addOutput(human);
        station.addOutput(json);
        const double cpu0 = bench::processCpuSeconds();
        const std::int64_t t0 = nowNs();
        const ExitCode code = station.run();
        const std::int64_t t1 = nowNs();
        const double cpu1 = bench::processCpuSeconds();
        if (code != ExitCode::Ok || int(station.summary().devices.size()) != devices)
            fail("a station run did not verify every device");
        return {double(t1 - t0) / 1e9, cpu1 - cpu0};
    }

    // The same reports as a run on one device, with nothing around them.
    Figures bare()
    {
        HidDevice* device = nullptr;
        for (const HidDevice* d : controller_.devices()) {
            if (d->info().port == QStringLiteral("1-1"))
                device = const_cast<HidDevice*>(d);
        }
        if (!device || !controller_.reserve(device))
            fail("the bare loop found no device");
        const std::vector<std::uint8_t> image(kImageSize, 0x5A);
        bool answered = true;
        QThread thread;
        QObject worker;
        worker.moveToThread(&thread);
        thread.start();
        const double cpu0 = bench::processCpuSeconds();
        const std::int64_t t0 = nowNs();
        QMetaObject::invokeMethod(
            &worker,
            [&] {
                DeviceSession session(*device);
                answered = session.attach().outcome == Outcome::Done;
                auto send = [&](const protocol::Report& report, ReplyFlag flag) {
                    answered = answered && session.SendReport(report, flag) == Exchange::Answered;
                };
                send(protocol::buildCommand(protocol::CommandCode::CMD_Erase), ReplyFlag::Erase);
                const protocol::ChunkPlan plan(kImageSize);
                for (std::size_t i = 0; i < plan.size(); ++i) {
                    const protocol::Chunk c = plan[i];
                    send(protocol::buildWrite(c.offset, std::span(image).subspan(c.offset, c.count)),
                         ReplyFlag::Write);
                }
                for (std::size_t i = 0; i < plan.size(); ++i)
                    send(protocol::buildRead(plan[i].offset, plan[i].count), ReplyFlag::Read);
                session.release();
            },
            Qt::BlockingQueuedConnection);
        const std::int64_t t1 = nowNs();
        const double cpu1 = bench::processCpuSeconds();
        thread.quit();
        thread.wait();
        controller_.release(device);
        if (!answered)
            fail("the bare loop did not get every reply");
        return {double(t1 - t0) / 1e9, cpu1 - cpu0};
    }

private:
    QString writeImage(const QString& name, std::size_t size)
    {
        const QString path = QDir(dir_.path()).filePath(name);
        QFile file(path);
        if (!file.open(QIODevice::WriteOnly) || file.write(patternImage(size)) != qsizetype(size))
            fail("cannot write the image file");
        return path;
    }

    QTemporaryDir dir_;
    QTemporaryDir logDir_{QCoreApplication::applicationDirPath() +
                          QStringLiteral("/bl_bench_station-XXXXXX")};
    QString imagePath_;
    QString smallImagePath_;
    QString logPath_;
    std::FILE* sink_;
    VirtualHidBackend backend_;
    HidCtl controller_{backend_};
    std::vector<std::shared_ptr<VirtualDevice>> devices_;
    bench::AutoStationBench autoBench_{std::max(kAtOnce, kManyAtOnce), kImageSize};
};

QString verdict(bool met)
{
    return met ? QStringLiteral("met") : QStringLiteral("not met");
}

// "median ms; worst ms" of a set of plug times.
QString plugFigure(const std::vector<double>& ms)
{
    return QStringLiteral("%1 ms; %2 ms").arg(median(ms), 0, 'f', 1).arg(bench::percentile(ms, 100), 0, 'f', 1);
}

bool plugGoalsMet(const std::vector<double>& ms)
{
    return median(ms) <= kGoalPlugMedianMs && bench::percentile(ms, 100) <= kGoalPlugWorstMs;
}

void append(std::vector<double>& to, const std::vector<double>& from)
{
    to.insert(to.end(), from.begin(), from.end());
}

// Repeats one kind of run and prints its times, for a profiler.
int repeatOnly(Bench& bench, const QString& only, int repetitions)
{
    for (int r = 0; r < repetitions; ++r) {
        if (only == QStringLiteral("plug") || only == QStringLiteral("plug16")) {
            const bench::AutoBenchRun run =
                only == QStringLiteral("plug") ? bench.plugs(1, kPlugsOneAtATime)
                                               : bench.plugs(kAtOnce, kBatchesAtOnce);
            std::printf("%s: plug to first report %s\n", qPrintable(only),
                        qPrintable(plugFigure(run.plugToFirstReportMs)));
        } else if (only == QStringLiteral("auto1") || only == QStringLiteral("auto32")) {
            const bench::AutoBenchRun run =
                bench.wholeImage(only == QStringLiteral("auto1") ? 1 : kManyAtOnce);
            std::printf("%s: %.3f s; plug to first report %s\n", qPrintable(only),
                        run.batchWallS.front(), qPrintable(plugFigure(run.plugToFirstReportMs)));
        } else if (only == QStringLiteral("soak")) {
            const bench::AutoBenchRun run = bench.soak();
            for (const bench::ProcessSample& s : run.samples)
                std::printf("soak: after %d units: %ld KiB, %d descriptors, %d threads\n",
                            s.units, s.residentKiB, s.descriptors, s.threads);
        } else {
            const Figures f =
                only == QStringLiteral("bare") ? bench.bare()
                : only == QStringLiteral("all") ? bench.station(QStringLiteral("--all"), kDevices)
                : only == QStringLiteral("log")
                    ? bench.station(QStringLiteral("--port=1-1"), 1,
                                    {QStringLiteral("--log"), bench.logPath()})
                    : bench.station(QStringLiteral("--port=1-1"), 1);
            std::printf("%s: %.3f s, cpu %.1f %%\n", qPrintable(only), f.wallS,
                        100 * f.cpuS / f.wallS);
        }
    }
    return 0;
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication application(argc, argv);
    const auto [repetitions, only] = bench::benchArguments(
        "bl_bench_station", "one|all|bare|log|plug|plug16|auto1|auto32|soak", kDefaultRepetitions);

    Bench bench;
    if (!only.isEmpty())
        return repeatOnly(bench, only, repetitions);
    std::printf("bl_bench_station: %zu-byte image, %zu reports per device and run, device "
                "latency 1 ms, %d devices, %d repetitions, %d cores, load average %.2f; "
                "audit log on %s\n",
                kImageSize, bench.reportsPerRun(), kDevices, repetitions, bench::coresUsable(),
                bench::loadAverage(), bench.logFileSystem());
    const QStringList withLog{QStringLiteral("--log"), bench.logPath()};
    // The log's file and folder are made once, as on a station that has run before.
    bench.station(QStringLiteral("--port=1-1"), 1, withLog);
    std::vector<double> overhead, parallel, one, bareWall, eight, cpuOne, cpuEight;
    std::vector<double> plugOne, plugMany, many, autoOne, manyWall, logged, loggedWall;
    for (int r = 0; r < repetitions; ++r) {
        // A and B swap places every repetition, so that a neighbour's burst does not always
        // land on the same one.
        const bool swap = r % 2 != 0;
        const Figures b = bench.bare();
        Figures s, l;
        if (swap)
            l = bench.station(QStringLiteral("--port=1-1"), 1, withLog);
        s = bench.station(QStringLiteral("--port=1-1"), 1);
        if (!swap)
            l = bench.station(QStringLiteral("--port=1-1"), 1, withLog);
        const Figures all = bench.station(QStringLiteral("--all"), kDevices);
        overhead.push_back(s.wallS / b.wallS);
        parallel.push_back(all.wallS / s.wallS);
        logged.push_back(l.wallS / s.wallS);
        loggedWall.push_back(l.wallS);
        one.push_back(s.wallS);
        bareWall.push_back(b.wallS);
        eight.push_back(all.wallS);
        cpuOne.push_back(s.cpuS / s.wallS);
        cpuEight.push_back(all.cpuS / kDevices / all.wallS);

        append(plugOne, bench.plugs(1, kPlugsOneAtATime).plugToFirstReportMs);
        append(plugMany, bench.plugs(kAtOnce, kBatchesAtOnce).plugToFirstReportMs);
        double a1 = 0, a32 = 0;
        if (swap)
            a32 = bench.wholeImage(kManyAtOnce).batchWallS.front();
        a1 = bench.wholeImage(1).batchWallS.front();
        if (!swap)
            a32 = bench.wholeImage(kManyAtOnce).batchWallS.front();
        many.push_back(a32 / a1);
        autoOne.push_back(a1);
        manyWall.push_back(a32);
        std::fprintf(stderr, "repetition %d: bare %.3f s, one %.3f s, one logged %.3f s, eight "
                             "%.3f s; cpu one %.1f %%, per device of eight %.1f %%; automatic "
                             "one %.3f s, %d at once %.3f s; load average %.2f\n",
                     r + 1, b.wallS, s.wallS, l.wallS, all.wallS, 100 * s.cpuS / s.wallS,
                     100 * all.cpuS / kDevices / all.wallS, a1, kManyAtOnce, a32,
                     bench::loadAverage());
    }
    bench.expectLogRecords(repetitions + 1);
    const bench::AutoBenchRun soak = bench.soak();
    bench.expectLogRecords(repetitions + 1 + kSoakUnits);
    const bench::ProcessSample& start = soak.samples.front();
    const bench::ProcessSample& from = soak.samples[1];
    const bench::ProcessSample& to = soak.samples[2];
    const bench::ProcessSample& end = soak.samples.back();
    const long growth = to.residentKiB - from.residentKiB;
    const bool soakMet = growth <= kGoalGrowthKiB && end.descriptors == start.descriptors &&
                         end.threads == start.threads;
    std::fprintf(stderr, "soak: %d units in %.1f s; resident %ld KiB at the start, %ld after "
                         "unit %d, %ld after unit %d, %ld at the end\n",
                 kSoakUnits, soak.wallS, start.residentKiB, from.residentKiB, kSoakFrom,
                 to.residentKiB, kSoakUnits, end.residentKiB);

    const double o = median(overhead);
    const double p = median(parallel);
    const double m = median(many);
    const double g = median(logged);
    const bool plugsMet = plugGoalsMet(plugOne) && plugGoalsMet(plugMany);
    std::printf("\n| # | Figure | Measured (median) | Goal | Result |\n|---|---|---|---|---|\n");
    std::printf("| 1 | `program`, one device / bare loop (wall) | %.3f (%.3f s / %.3f s) | <= %.2f | %s |\n",
                o, median(one), median(bareWall), kGoalOverhead, qPrintable(verdict(o <= kGoalOverhead)));
    std::printf("| 2 | `program --all`, %d devices / one device (wall) | %.3f (%.3f s / %.3f s) | <= %.2f | %s |\n",
                kDevices, p, median(eight), median(one), kGoalParallel,
                qPrintable(verdict(p <= kGoalParallel)));
    std::printf("| 3 | CPU per device / wall: one device; each of %d | %.1f %%; %.1f %% | - | - |\n",
                kDevices, 100 * median(cpuOne), 100 * median(cpuEight));
    std::printf("| 4a | `--auto`, plug to first report, one unit at a time: median; worst of %zu | %s | <= %.0f ms; <= %.0f ms | %s |\n",
                plugOne.size(), qPrintable(plugFigure(plugOne)), kGoalPlugMedianMs,
                kGoalPlugWorstMs, qPrintable(verdict(plugGoalsMet(plugOne))));
    std::printf("| 4b | `--auto`, plug to first report, %d units at once: median; worst of %zu | %s | <= %.0f ms; <= %.0f ms | %s |\n",
                kAtOnce, plugMany.size(), qPrintable(plugFigure(plugMany)), kGoalPlugMedianMs,
                kGoalPlugWorstMs, qPrintable(verdict(plugGoalsMet(plugMany))));
    std::printf("| 5 | `--auto`, %d units plugged at once / one unit (wall) | %.3f (%.3f s / %.3f s) | <= %.2f | %s |\n",
                kManyAtOnce, m, median(manyWall), median(autoOne), kGoalParallel,
                qPrintable(verdict(m <= kGoalParallel)));
    std::printf("| 6 | `program --log` / without, one device (wall; log on %s) | %.3f (%.3f s / %.3f s) | <= %.2f | %s |\n",
                bench.logFileSystem(), g, median(loggedWall), median(one), kGoalLog,
                qPrintable(verdict(g <= kGoalLog)));
    std::printf("| 7 | `--auto --log`, %d units back to back, 0 ms latency: resident memory unit %d -> %d; "
                "descriptors, threads start -> end | %+ld KiB; %d -> %d, %d -> %d | <= %ld KiB; unchanged | %s |\n",
                kSoakUnits, kSoakFrom, kSoakUnits, growth, start.descriptors, end.descriptors,
                start.threads, end.threads, kGoalGrowthKiB, qPrintable(verdict(soakMet)));
    return o <= kGoalOverhead && p <= kGoalParallel && plugsMet && m <= kGoalParallel &&
                   g <= kGoalLog && soakMet
               ? 0
               : 1;
}
