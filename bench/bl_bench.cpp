// SPDX-FileCopyrightText: 2026 ZELMORA BootLoader developers
// SPDX-License-Identifier: Apache-2.0

// bl_bench: how far the program's whole programming run is from what the protocol allows.
//
// The protocol is stop-and-wait, so the device's round trip sets the pace. The benchmark
// drives the real window (offscreen) and the real link over the virtual bootloader, and
// compares a whole programming run with a bare loop that sends the same reports through the
// same link, controller and device. Everything happens in one process and one run; see
// printNotes() for how each figure is taken. Then the session library alone: a session's run
// against its own bare loop, and several devices at once against one. The table goes to
// standard output, the figures of each repetition to standard error. Exit status: 0 when every goal is met, 1 when
// one is not, 2 when a run did not end as it should (then there is no table).

#include "ApplicationSetup.h"
#include "BenchDialogs.h"
#include "BenchSupport.h"
#include "BootLoaderMain.h"
#include "Measure.h"
#include "PaintCounter.h"
#include "Protocol.h"
#include "SessionBench.h"
#include "StageClock.h"
#include "VirtualHidBackend.h"

#include <QApplication>
#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QProcess>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTimer>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace {

using namespace std::chrono_literals;
using bench::fail;
using bench::median;
using bench::waitFor;
using bench::nowNs;
using bench::patternImage;
using bench::StageClock;

// The largest image the offset field allows, written, read back and verified whole.
constexpr std::size_t kImageSize = protocol::kMaxTransfer;
constexpr std::chrono::microseconds kDeviceLatency = 1ms;
constexpr std::chrono::milliseconds kTickerInterval = 5ms;
constexpr int kDefaultRepetitions = 5;
// Runs without device latency last a tenth of a second, so a busy moment weighs more on
// them: they are repeated this many times as often.
constexpr int kShortRunFactor = 3;

constexpr double kGoalOverhead = 1.03;
constexpr double kGoalCpuRatio = 1.2;
constexpr double kGoalOwnCost = 1.5;
constexpr double kGoalGapMs = 20;
constexpr double kGoalMemory = 1.3;
constexpr double kGoalSessionOverhead = 1.03;
constexpr double kGoalParallel = 1.15;

const QString kBaselineFlag = QStringLiteral("--baseline");
const QString kVerifyGood = QStringLiteral("Weryfikacja...                  Weryfikacja poprawna.");
const QString kEnd = QStringLiteral("KONIEC.");

// The 5 ms timer of the responsiveness figure: notes the longest time between two of its
// runs on the main thread. On a busy machine part of a gap is the main thread waiting for a
// processor that other programs hold; the kernel counts that time, so the gap is also noted
// without it, which is the program's own share.
class Ticker
{
public:
    Ticker()
    {
        timer_.setTimerType(Qt::PreciseTimer);
        timer_.setInterval(kTickerInterval);
        QObject::connect(&timer_, &QTimer::timeout, [this] { note(); });
    }
    void start()
    {
        maxGapNs_ = 0;
        maxOwnGapNs_ = 0;
        lastNs_ = nowNs();
        lastWaitNs_ = bench::runQueueWaitNs();
        timer_.start();
    }
    // The stretch from the last run to the end counts too: a stall at the end is a gap.
    void stop()
    {
        timer_.stop();
        note();
    }
    double maxGapMs() const { return double(maxGapNs_) / 1e6; }
    double maxOwnGapMs() const { return double(maxOwnGapNs_) / 1e6; }

private:
    void note()
    {
        const std::int64_t now = nowNs();
        const std::int64_t wait = bench::runQueueWaitNs();
        const std::int64_t gap = now - lastNs_;
        const std::int64_t waited = wait >= 0 && lastWaitNs_ >= 0 ? wait - lastWaitNs_ : 0;
        maxGapNs_ = std::max(maxGapNs_, gap);
        maxOwnGapNs_ = std::max(maxOwnGapNs_, gap - waited);
        lastNs_ = now;
        lastWaitNs_ = wait;
    }
    QTimer timer_;
    std::int64_t lastNs_ = 0;
    std::int64_t lastWaitNs_ = 0;
    std::int64_t maxGapNs_ = 0;
    std::int64_t maxOwnGapNs_ = 0;
};

// Counts the paint events a widget gets.
struct RunFigures
{
    double wallS = 0;
    double cpuS = 0;
    double maxGapMs = 0;
    double maxOwnGapMs = 0;
    // Times a thread of the process went to sleep and was woken, per report sent.
    double wakeUpsPerReport = 0;
    // Program runs: where the time went, in ms, from the click to the end of the run.
    std::vector<std::pair<double, std::string>> stages;
    int barPaints = 0;
};

class Bench
{
public:
    Bench()
    {
        if (!dir_.isValid())
            fail("cannot create a temporary folder");
        image_ = patternImage(kImageSize);
        dialogs_.imagePath = QDir(dir_.path()).filePath(QStringLiteral("bench.upg"));
        QFile file(dialogs_.imagePath);
        if (!file.open(QIODevice::WriteOnly) || file.write(image_) != image_.size())
            fail("cannot write the image file");
        file.close();

        // The product's own reply timeout: nothing here should ever come near it.
        form_ = std::make_unique<TForm1>(controller_, dialogs_);
        form_->setProgressWatcher(&stageClock_);
        form_->show();

        VirtualDeviceConfig config;
        config.info = {0, std::uint32_t(kImageSize), std::uint32_t(kImageSize)};
        config.flashSize = kImageSize;
        config.keepReceived = false;
        device_ = virtual_.plug(config);
        waitFor([this] { return form_->programButton()->isEnabled(); }, 10s,
                "the virtual bootloader was not adopted");
    }

    std::size_t reportsPerRun() const { return 1 + 2 * protocol::ChunkPlan(kImageSize).size(); }

    RunFigures program(std::chrono::microseconds latency)
    {
        prepare(latency);
        RunFigures run;

        stageClock_.clear();
        bench::PaintCounter paints;
        form_->progressBar()->installEventFilter(&paints);
        const double cpu0 = bench::processCpuSeconds();
        const bench::ContextSwitches switches0 = bench::contextSwitches();
        const std::int64_t t0 = nowNs();
        ticker_.start();
        form_->programButton()->click();
        ticker_.stop();
        const std::int64_t t1 = nowNs();
        const bench::ContextSwitches switches1 = bench::contextSwitches();
        const double cpu1 = bench::processCpuSeconds();
        form_->progressBar()->removeEventFilter(&paints);
        run.barPaints = paints.count;
        // Loading the file comes before the first stage the session reports.
        run.stages = stageClock_.stageTimes(t0, t1, "before erase (loading the file)");

        run.wallS = double(t1 - t0) / 1e9;
        run.cpuS = cpu1 - cpu0;
        run.maxGapMs = ticker_.maxGapMs();
        run.maxOwnGapMs = ticker_.maxOwnGapMs();
        run.wakeUpsPerReport = wakeUpsPerReport(switches0, switches1);
        checkProgramRun();
        return run;
    }

    // The same reports as a programming run, through the same link, and nothing else.
    RunFigures bare(std::chrono::microseconds latency)
    {
        prepare(latency);
        BootLoaderLink& link = form_->link();
        const auto image = std::span(reinterpret_cast<const std::uint8_t*>(image_.constData()),
                                     std::size_t(image_.size()));
        const double cpu0 = bench::processCpuSeconds();
        const bench::ContextSwitches switches0 = bench::contextSwitches();
        const std::int64_t t0 = nowNs();
        // The same timer as in a program run, so that both sides carry the same instrument.
        ticker_.start();
        const std::size_t answered = bench::sendBareExchange(link, image);
        ticker_.stop();
        const std::int64_t t1 = nowNs();
        const bench::ContextSwitches switches1 = bench::contextSwitches();
        const double cpu1 = bench::processCpuSeconds();

        if (answered != reportsPerRun() || device_->receivedCount() != reportsPerRun())
            fail("the bare loop did not get every reply");
        RunFigures run;
        run.wallS = double(t1 - t0) / 1e9;
        run.cpuS = cpu1 - cpu0;
        run.maxGapMs = ticker_.maxGapMs();
        run.maxOwnGapMs = ticker_.maxOwnGapMs();
        run.wakeUpsPerReport = wakeUpsPerReport(switches0, switches1);
        return run;
    }

    void close() { form_->close(); }

private:
    void prepare(std::chrono::microseconds latency)
    {
        device_->setLatency(latency);
        device_->clearReceived();
        // Whatever the last run left queued (a repaint, a timer) is not this run's cost.
        QCoreApplication::processEvents(QEventLoop::AllEvents);
    }

    double wakeUpsPerReport(bench::ContextSwitches before, bench::ContextSwitches after) const
    {
        return double(after.voluntary - before.voluntary) / double(reportsPerRun());
    }

    void checkProgramRun()
    {
        const QStringList log = form_->statusLog().lines();
        const bool verified = log.contains(kVerifyGood) && log.value(log.size() - 1) == kEnd;
        if (!verified || !dialogs_.messages.isEmpty()) {
            std::string text;
            for (const QString& line : log + dialogs_.messages)
                text += "\n  " + line.toStdString();
            fail("the programming run did not end as expected:" + text);
        }
        if (device_->receivedCount() != reportsPerRun())
            fail("the programming run sent an unexpected number of reports");
        const std::vector<std::uint8_t> flash = device_->flash();
        if (!std::equal(image_.begin(), image_.end(), flash.begin(),
                        [](char a, std::uint8_t b) { return std::uint8_t(a) == b; }))
            fail("the device's memory does not hold the image after the run");
    }

    QTemporaryDir dir_;
    QByteArray image_;
    VirtualHidBackend virtual_;
    HidCtl controller_{virtual_};
    BenchDialogs dialogs_;
    std::unique_ptr<TForm1> form_;
    std::shared_ptr<VirtualDevice> device_;
    Ticker ticker_;
    StageClock stageClock_;
};

// A bare Qt window in this same binary: its peak resident size is the memory figure's base.
int runBaseline(int argc, char** argv)
{
    QApplication application(argc, argv);
    QWidget window;
    window.resize(489, 181);
    window.show();
    QTimer::singleShot(300ms, &application, &QCoreApplication::quit);
    QApplication::exec();
    std::printf("%ld\n", bench::peakRssKiB());
    return 0;
}

long baselineRssKiB()
{
    QProcess child;
    child.start(QCoreApplication::applicationFilePath(), {kBaselineFlag});
    if (!child.waitForFinished(60000) || child.exitCode() != 0)
        fail("the baseline window did not run");
    bool ok = false;
    const long kib = QString::fromLatin1(child.readAllStandardOutput()).trimmed().toLong(&ok);
    if (!ok || kib <= 0)
        fail("the baseline window reported no peak memory");
    return kib;
}

struct Row
{
    std::string number, figure, measured, goal, verdict;
};

std::string format(const char* pattern, auto... values)
{
    char buffer[256];
    std::snprintf(buffer, sizeof buffer, pattern, values...);
    return buffer;
}

const char* verdict(bool met)
{
    return met ? "met" : "NOT MET";
}

void printTable(const std::vector<Row>& rows)
{
    const Row header{"#", "Figure", "Measured (median)", "Goal", "Result"};
    std::size_t w[5] = {};
    auto widen = [&](const Row& r) {
        const std::string* cells[5] = {&r.number, &r.figure, &r.measured, &r.goal, &r.verdict};
        for (int i = 0; i < 5; ++i)
            w[i] = std::max(w[i], cells[i]->size());
    };
    widen(header);
    for (const Row& r : rows)
        widen(r);
    auto line = [&](const Row& r) {
        std::printf("| %-*s | %-*s | %-*s | %-*s | %-*s |\n", int(w[0]), r.number.c_str(),
                    int(w[1]), r.figure.c_str(), int(w[2]), r.measured.c_str(), int(w[3]),
                    r.goal.c_str(), int(w[4]), r.verdict.c_str());
    };
    line(header);
    std::printf("|%s|%s|%s|%s|%s|\n", std::string(w[0] + 2, '-').c_str(),
                std::string(w[1] + 2, '-').c_str(), std::string(w[2] + 2, '-').c_str(),
                std::string(w[3] + 2, '-').c_str(), std::string(w[4] + 2, '-').c_str());
    for (const Row& r : rows)
        line(r);
}

void printNotes(int repetitions, std::size_t reports)
{
    std::printf(
        "\nHow each figure is taken (%d repetitions of each run at 1 ms, %d at 0 ms, program\n"
        "and bare loop alternating; every figure is the median over the repetitions):\n"
        "- Run: the Program button of the real window, offscreen, choosing a %zu-byte image\n"
        "  (ImageStart 0, ReadLength = VerifyEnd = %zu): load, erase, write, read back, verify,\n"
        "  checked to end with a good verification. Bare loop: the same %zu reports (1 erase,\n"
        "  writes, reads) sent one after the other through the same BootLoaderLink::SendReport,\n"
        "  controller and virtual device, with nothing else. The timer of figure 4\n"
        "  runs during both. Ratios are taken per repetition; the times shown are the medians\n"
        "  of each side.\n"
        "- 2: getrusage user + system time of the whole process (every thread, the in-process\n"
        "  virtual device included) during run 1 over the same during the bare loop\n"
        "  next to it, ratio per repetition; the bare loop alone costs a few per cent of a\n"
        "  core, so a share of the wall time would mostly measure the machine.\n"
        "- 4: a 5 ms precise QTimer on the main thread during run 1; the longest time between\n"
        "  two of its runs, the stretch to the end of the run included, less the time the main\n"
        "  thread was ready to run but waited for a processor held by other programs (kernel\n"
        "  schedstat); the gap with that time is shown beside it.\n"
        "- 5: VmHWM of this process after all runs, against VmHWM of this same binary started\n"
        "  with --baseline, which only shows a bare QWidget offscreen (median of the children).\n"
        "- 6: the voluntary context switches of the whole process (getrusage: the times one of\n"
        "  its threads went to sleep and had to be woken) during run 1 and during the bare loop,\n"
        "  over the reports sent. No goal is set for this figure.\n"
        "- 7: a DeviceSession on the main thread with no window, over its own virtual device at\n"
        "  1 ms: program() of the same image against the same reports through that session's\n"
        "  SendReport; alternating, ratio per repetition.\n"
        "- 8, 9: 1, 2 and 8 virtual devices at 1 ms, each programmed by a DeviceSession on a\n"
        "  QThread of its own, all started together; wall time until the last one verified,\n"
        "  over the time of one alone in the same repetition. CPU: the whole process's over the\n"
        "  run, per device. Measured after figure 5, so they do not weigh on it.\n",
        repetitions, kShortRunFactor * repetitions, kImageSize, kImageSize, reports);
}

// The session library without the window: a session's run against its own bare loop, and
// devices programmed at once against one alone.
struct SessionFigures
{
    std::vector<double> overhead, wall, bareWall, parallel2, parallel8, cpuPerDevice[3];
    double wallOne = 0, wallTwo = 0, wallEight = 0;
};

SessionFigures measureSessions(int repetitions)
{
    const QByteArray bytes = patternImage(kImageSize);
    const std::vector<std::uint8_t> image(bytes.begin(), bytes.end());
    bench::SessionBench sessions(image, kDeviceLatency);
    // Warm up both paths and every thread once.
    sessions.program();
    sessions.bare();
    sessions.parallel(bench::SessionBench::kMaxParallel);

    SessionFigures f;
    std::vector<double> one, two, eight;
    for (int r = 0; r < repetitions; ++r) {
        bench::TimedRun p, b;
        if (r % 2 == 0) {
            p = sessions.program();
            b = sessions.bare();
        } else {
            b = sessions.bare();
            p = sessions.program();
        }
        f.overhead.push_back(p.wallS / b.wallS);
        f.wall.push_back(p.wallS);
        f.bareWall.push_back(b.wallS);

        // The order turns with each repetition, so that none always runs on a warmer machine.
        const int counts[3] = {1, 2, bench::SessionBench::kMaxParallel};
        bench::TimedRun runs[3];
        for (int k = 0; k < 3; ++k) {
            const int which = (k + r) % 3;
            runs[which] = sessions.parallel(counts[which]);
        }
        f.parallel2.push_back(runs[1].wallS / runs[0].wallS);
        f.parallel8.push_back(runs[2].wallS / runs[0].wallS);
        for (int k = 0; k < 3; ++k)
            f.cpuPerDevice[k].push_back(runs[k].cpuS / counts[k]);
        one.push_back(runs[0].wallS);
        two.push_back(runs[1].wallS);
        eight.push_back(runs[2].wallS);
        std::fprintf(stderr,
                     "  sessions, repetition %d: run %.3f s, bare %.3f s; at once: 1 %.3f s, "
                     "2 %.3f s, 8 %.3f s\n",
                     r + 1, p.wallS, b.wallS, runs[0].wallS, runs[1].wallS, runs[2].wallS);
    }
    f.wallOne = median(one);
    f.wallTwo = median(two);
    f.wallEight = median(eight);
    return f;
}

// One kind of run, repeated, with no table: the thing to put under a profiler.
int profileOne(Bench& bench, const QString& which, int repetitions)
{
    const bool zero = which.endsWith(u'0');
    const auto latency = zero ? std::chrono::microseconds(0) : kDeviceLatency;
    const bool isBare = which.startsWith(QStringLiteral("bare"));
    if (!isBare && !which.startsWith(QStringLiteral("run")))
        fail("--only takes run, bare, run0 or bare0");
    for (int r = 0; r < repetitions; ++r) {
        if (isBare) {
            const RunFigures b = bench.bare(latency);
            std::printf("bare: %.4f s, cpu %.2f %%, gap %.1f ms (own %.1f ms), %.2f wake-ups per "
                        "report\n",
                        b.wallS, 100 * b.cpuS / b.wallS, b.maxGapMs, b.maxOwnGapMs,
                        b.wakeUpsPerReport);
        } else {
            const RunFigures p = bench.program(latency);
            std::printf("run: %.4f s, cpu %.2f %%, gap %.1f ms (own %.1f ms), %.2f wake-ups per "
                        "report, %d pictures of the bar\n",
                        p.wallS, 100 * p.cpuS / p.wallS, p.maxGapMs, p.maxOwnGapMs,
                        p.wakeUpsPerReport, p.barPaints);
            for (const auto& [ms, what] : p.stages)
                std::printf("  %9.2f ms  %s\n", ms, what.c_str());
        }
    }
    bench.close();
    return 0;
}

} // namespace

int main(int argc, char** argv)
{
    // The benchmark never needs a display; the baseline child must run the same platform.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    for (int i = 1; i < argc; ++i) {
        if (QString::fromLocal8Bit(argv[i]) == kBaselineFlag)
            return runBaseline(argc, argv);
    }

    QApplication application(argc, argv);
    setUpApplication(application);

    const auto [repetitions, only] =
        bench::benchArguments("bl_bench", "run|bare|run0|bare0|sessions", kDefaultRepetitions);

    if (only == QStringLiteral("sessions")) {
        const SessionFigures f = measureSessions(repetitions);
        std::printf("session run / bare loop %.3f; 2 at once / 1 %.3f; 8 at once / 1 %.3f; "
                    "CPU per device %.3f / %.3f / %.3f s\n",
                    median(f.overhead), median(f.parallel2), median(f.parallel8),
                    median(f.cpuPerDevice[0]), median(f.cpuPerDevice[1]),
                    median(f.cpuPerDevice[2]));
        return 0;
    }
    Bench bench;
    if (!only.isEmpty())
        return profileOne(bench, only, repetitions);
    const std::size_t reports = bench.reportsPerRun();
    std::printf("bl_bench: %zu-byte image, %zu reports per run, device latency %lld ms, "
                "%d repetitions\n",
                kImageSize, reports, static_cast<long long>(kDeviceLatency.count() / 1000),
                repetitions);
    std::fflush(stdout);

    // Warm caches and lazy set-ups up once, on both paths.
    bench.program(0us);
    bench.bare(0us);

    const double loadBefore = bench::loadAverage();
    std::vector<double> overhead, wall1, bareWall1, cpuShare, bareCpuShare, gaps, ownGaps,
        cpuRatio, wakeUps, bareWakeUps, ownCost, wall0, bareWall0;
    for (int r = 0; r < repetitions; ++r) {
        // Alternate the order so that neither side always runs on a warmer machine.
        RunFigures p;
        RunFigures b;
        if (r % 2 == 0) {
            p = bench.program(kDeviceLatency);
            b = bench.bare(kDeviceLatency);
        } else {
            b = bench.bare(kDeviceLatency);
            p = bench.program(kDeviceLatency);
        }
        overhead.push_back(p.wallS / b.wallS);
        wall1.push_back(p.wallS);
        bareWall1.push_back(b.wallS);
        cpuShare.push_back(p.cpuS / p.wallS);
        cpuRatio.push_back(p.cpuS / b.cpuS);
        bareCpuShare.push_back(b.cpuS / b.wallS);
        gaps.push_back(p.maxGapMs);
        ownGaps.push_back(p.maxOwnGapMs);
        wakeUps.push_back(p.wakeUpsPerReport);
        bareWakeUps.push_back(b.wakeUpsPerReport);
        std::fprintf(stderr,
                     "  1 ms, repetition %d: run %.3f s (cpu %.1f %%, gap %.1f ms, own "
                     "%.1f ms, %.2f wake-ups/report), bare %.3f s (cpu %.1f %%, %.2f)\n",
                     r + 1, p.wallS, 100 * p.cpuS / p.wallS, p.maxGapMs, p.maxOwnGapMs,
                     p.wakeUpsPerReport, b.wallS, 100 * b.cpuS / b.wallS, b.wakeUpsPerReport);
    }
    for (int r = 0; r < kShortRunFactor * repetitions; ++r) {
        RunFigures p;
        RunFigures b;
        if (r % 2 == 0) {
            p = bench.program(0us);
            b = bench.bare(0us);
        } else {
            b = bench.bare(0us);
            p = bench.program(0us);
        }
        ownCost.push_back(p.wallS / b.wallS);
        wall0.push_back(p.wallS);
        bareWall0.push_back(b.wallS);
        std::fprintf(stderr, "  0 ms, repetition %d: run %.4f s, bare %.4f s\n", r + 1, p.wallS,
                     b.wallS);
    }

    const long peakKiB = bench::peakRssKiB();
    std::vector<double> baselines;
    for (int r = 0; r < repetitions; ++r)
        baselines.push_back(double(baselineRssKiB()));
    const double baseKiB = median(baselines);
    bench.close();
    const SessionFigures sessions = measureSessions(repetitions);

    const double idealS = double(reports) * double(kDeviceLatency.count()) / 1e6;
    const double f1 = median(overhead), f2 = median(cpuRatio), f3 = median(ownCost),
                 f4 = median(ownGaps), f5 = double(peakKiB) / baseKiB;
    const double loadAfter = bench::loadAverage();
    const double f7 = median(sessions.overhead), f8 = median(sessions.parallel2),
                 f9 = median(sessions.parallel8);
    const bool met1 = f1 <= kGoalOverhead, met2 = f2 <= kGoalCpuRatio, met3 = f3 <= kGoalOwnCost,
               met4 = f4 <= kGoalGapMs, met5 = f5 <= kGoalMemory,
               met7 = f7 <= kGoalSessionOverhead, met8 = f8 <= kGoalParallel,
               met9 = f9 <= kGoalParallel;

    std::vector<Row> rows{
        {"1", "Whole run at 1 ms / bare loop (wall)",
         format("%.3f (run %.3f s, floor %.3f s)", f1, median(wall1), median(bareWall1)),
         format("<= %.2f", kGoalOverhead), verdict(met1)},
        {"", format("  ideal: %zu reports x 1 ms", reports),
         format("%.3f s (floor / ideal %.3f)", idealS, median(bareWall1) / idealS), "", ""},
        {"2", "CPU time of run 1 / of the bare loop",
         format("%.3f (%.2f %% / %.2f %% of wall)", f2, 100 * median(cpuShare),
                100 * median(bareCpuShare)),
         format("<= %.1f", kGoalCpuRatio), verdict(met2)},
        {"3", "Whole run at 0 ms / bare loop (wall)",
         format("%.3f (run %.4f s, floor %.4f s)", f3, median(wall0), median(bareWall0)),
         format("<= %.1f", kGoalOwnCost), verdict(met3)},
        {"4", "Longest gap of a 5 ms timer, run 1",
         format("%.2f ms (%.2f ms with waits for a CPU)", f4, median(gaps)),
         format("<= %.0f ms", kGoalGapMs), verdict(met4)},
        {"5", "Peak RSS / bare Qt window",
         format("%.3f (%.1f MiB / %.1f MiB)", f5, peakKiB / 1024.0, baseKiB / 1024.0),
         format("<= %.1f", kGoalMemory), verdict(met5)},
        {"6", "Wake-ups per report, run 1 / bare loop",
         format("%.2f / %.2f", median(wakeUps), median(bareWakeUps)), "none", "-"},
        {"7", "Session run at 1 ms / bare loop, no window",
         format("%.3f (run %.3f s, floor %.3f s)", f7, median(sessions.wall),
                median(sessions.bareWall)),
         format("<= %.2f", kGoalSessionOverhead), verdict(met7)},
        {"8", "2 devices at once / 1 alone (wall, 1 ms)",
         format("%.3f (%.3f s / %.3f s)", f8, sessions.wallTwo, sessions.wallOne),
         format("<= %.2f", kGoalParallel), verdict(met8)},
        {"9", "8 devices at once / 1 alone (wall, 1 ms)",
         format("%.3f (%.3f s / %.3f s)", f9, sessions.wallEight, sessions.wallOne),
         format("<= %.2f", kGoalParallel), verdict(met9)},
        {"", "  CPU per device: 1 / 2 / 8 at once",
         format("%.3f / %.3f / %.3f s", median(sessions.cpuPerDevice[0]),
                median(sessions.cpuPerDevice[1]), median(sessions.cpuPerDevice[2])),
         "", ""},
    };
    std::printf("Cores: %d online, %d usable by this process; load average %.2f before, %.2f "
                "after\n\n",
                bench::coresOnline(), bench::coresUsable(), loadBefore, loadAfter);
    printTable(rows);
    printNotes(repetitions, reports);
    if (repetitions < kDefaultRepetitions)
        std::printf("\nFewer than %d repetitions: these figures are not for the record.\n",
                    kDefaultRepetitions);
    return met1 && met2 && met3 && met4 && met5 && met7 && met8 && met9 ? 0 : 1;
}
