// bl_bench_station: the command-line station against what the protocol allows.
//
// Everything runs in one process over the virtual bootloader, each device answering every
// report after 1 ms. Figures (the median over the repetitions, runs alternating):
//  1. `program` of one device, the whole station run (image load, device choice, attachment,
//     erase, write, read back, verify, its terminal and JSON output), against a bare loop of
//     the same reports sent through DeviceSession::SendReport on a thread of its own, as the
//     station runs its sessions; goal <= 1.03.
//  2. `program --all` on eight devices against `program` on one of them alone (wall);
//     goal <= 1.15.
//  3. CPU (user + system, all threads) per device during runs 1 and 2, as a share of the wall.
// The table goes to standard output. Exit status: 0 every goal met, 1 one is not, 2 a run did
// not end as it should.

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
using bench::median;
using bench::nowNs;

constexpr std::size_t kImageSize = protocol::kMaxTransfer;
constexpr std::chrono::microseconds kDeviceLatency = 1ms;
constexpr int kDevices = 8;
constexpr int kDefaultRepetitions = 5;
constexpr double kGoalOverhead = 1.03;
constexpr double kGoalParallel = 1.15;

[[noreturn]] void fail(const std::string& what)
{
    std::fprintf(stderr, "bl_bench_station: %s\n", what.c_str());
    std::fflush(stderr);
    std::_Exit(2);
}

QByteArray patternImage(std::size_t size)
{
    QByteArray bytes(qsizetype(size), Qt::Uninitialized);
    for (qsizetype i = 0; i < bytes.size(); ++i)
        bytes[i] = char((i * 131 + 17) ^ (i >> 7));
    return bytes;
}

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
        imagePath_ = QDir(dir_.path()).filePath(QStringLiteral("bench.upg"));
        QFile file(imagePath_);
        if (!file.open(QIODevice::WriteOnly) || file.write(patternImage(kImageSize)) != qsizetype(kImageSize))
            fail("cannot write the image file");
        file.close();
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

    std::size_t reportsPerRun() const { return 2 + 2 * protocol::ChunkPlan(kImageSize).size(); }

    Figures station(const QString& choice, int devices)
    {
        const ParsedCommandLine parsed = CommandLine::parse(
            {QStringLiteral("zelmora-flash"), QStringLiteral("program"), QStringLiteral("--json"),
             imagePath_, choice});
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
    QTemporaryDir dir_;
    QString imagePath_;
    std::FILE* sink_;
    VirtualHidBackend backend_;
    HidCtl controller_{backend_};
    std::vector<std::shared_ptr<VirtualDevice>> devices_;
};

QString verdict(bool met)
{
    return met ? QStringLiteral("met") : QStringLiteral("not met");
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication application(argc, argv);
    const auto [repetitions, only] =
        bench::benchArguments("bl_bench_station", "one|all|bare", kDefaultRepetitions);

    Bench bench;
    if (!only.isEmpty()) {
        for (int r = 0; r < repetitions; ++r) {
            const Figures f = only == QStringLiteral("bare") ? bench.bare()
                              : only == QStringLiteral("all")
                                  ? bench.station(QStringLiteral("--all"), kDevices)
                                  : bench.station(QStringLiteral("--port=1-1"), 1);
            std::printf("%s: %.3f s, cpu %.1f %%\n", qPrintable(only), f.wallS,
                        100 * f.cpuS / f.wallS);
        }
        return 0;
    }
    std::printf("bl_bench_station: %zu-byte image, %zu reports per device and run, device "
                "latency 1 ms, %d devices, %d repetitions, %d cores, load average %.2f\n",
                kImageSize, bench.reportsPerRun(), kDevices, repetitions, bench::coresUsable(),
                bench::loadAverage());
    std::vector<double> overhead, parallel, one, bareWall, eight, cpuOne, cpuEight;
    for (int r = 0; r < repetitions; ++r) {
        const Figures b = bench.bare();
        const Figures s = bench.station(QStringLiteral("--port=1-1"), 1);
        const Figures all = bench.station(QStringLiteral("--all"), kDevices);
        overhead.push_back(s.wallS / b.wallS);
        parallel.push_back(all.wallS / s.wallS);
        one.push_back(s.wallS);
        bareWall.push_back(b.wallS);
        eight.push_back(all.wallS);
        cpuOne.push_back(s.cpuS / s.wallS);
        cpuEight.push_back(all.cpuS / kDevices / all.wallS);
        std::fprintf(stderr, "repetition %d: bare %.3f s, one %.3f s, eight %.3f s; cpu one "
                             "%.1f %%, per device of eight %.1f %%\n",
                     r + 1, b.wallS, s.wallS, all.wallS, 100 * s.cpuS / s.wallS,
                     100 * all.cpuS / kDevices / all.wallS);
    }
    const double o = median(overhead);
    const double p = median(parallel);
    std::printf("\n| # | Figure | Measured (median) | Goal | Result |\n|---|---|---|---|---|\n");
    std::printf("| 1 | `program`, one device / bare loop (wall) | %.3f (%.3f s / %.3f s) | <= %.2f | %s |\n",
                o, median(one), median(bareWall), kGoalOverhead, qPrintable(verdict(o <= kGoalOverhead)));
    std::printf("| 2 | `program --all`, %d devices / one device (wall) | %.3f (%.3f s / %.3f s) | <= %.2f | %s |\n",
                kDevices, p, median(eight), median(one), kGoalParallel,
                qPrintable(verdict(p <= kGoalParallel)));
    std::printf("| 3 | CPU per device / wall: one device; each of %d | %.1f %%; %.1f %% | - | - |\n",
                kDevices, 100 * median(cpuOne), 100 * median(cpuEight));
    return o <= kGoalOverhead && p <= kGoalParallel ? 0 : 1;
}
