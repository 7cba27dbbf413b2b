// SPDX-FileCopyrightText: 2026 ZELMORA BootLoader developers
// SPDX-License-Identifier: Apache-2.0

// bl_lab_bench: what a whole programming run costs per report through a real kernel USB HID
// stack, against a bare hidapi loop of the same reports to the same device in the same boot.
//
// Runs inside the lab's qemu guest as its ordinary user (tests/lab/bench-lab.sh starts it
// there), against the bootloader zelmora-gadget plays, whose control socket comes from
// LAB_GADGET_SOCKET. The emulated machine makes every thread wake-up, event-loop round and
// paint expensive, so the figures show what the program's exchange path costs beyond the
// protocol. The kinds run in turn, bare, window, session, bare, ..., after one round that is
// not counted. The window shows on whatever platform Qt is given (QT_QPA_PLATFORM; offscreen
// when none is set). Per-repetition figures and the table go to standard output. Exit status: 0
// when the goals are met, 1 when one is not, 2 when a run did not verify (no table then).

#include "ApplicationSetup.h"
#include "BenchSupport.h"
#include "LabRuns.h"
#include "Measure.h"

#include <QApplication>
#include <QTemporaryDir>

#include <cstdio>
#include <map>
#include <string>
#include <vector>

namespace {

using bench::median;
using labbench::RunFigures;

constexpr int kDefaultRepetitions = 5;
constexpr double kGoalWindow = 1.3;
constexpr double kGoalSession = 1.1;

const char* const kKinds[] = {"bare", "window", "session"};

RunFigures runKind(labbench::LabRuns& runs, const std::string& kind)
{
    if (kind == "bare")
        return runs.bare();
    if (kind == "window")
        return runs.window();
    return runs.session();
}

struct KindFigures
{
    std::vector<double> wall, cpu, voluntary, involuntary, toBare, barPictures;
    std::vector<std::vector<double>> stageMs;
    std::vector<std::string> stageNames;
    // Per group of threads: processor ms and wake-ups, per report.
    std::map<std::string, std::vector<double>> threadCpuMs, threadWakeUps;

    void add(const RunFigures& run, double bareWallS, double reports)
    {
        wall.push_back(run.wallS);
        cpu.push_back(run.cpuS);
        voluntary.push_back(double(run.voluntarySwitches) / reports);
        involuntary.push_back(double(run.involuntarySwitches) / reports);
        toBare.push_back(run.wallS / bareWallS);
        barPictures.push_back(double(run.barPictures));
        // Every run of a kind passes the same stages in the same order.
        if (stageNames.empty()) {
            for (const auto& [ms, name] : run.stages)
                stageNames.push_back(name);
            stageMs.resize(stageNames.size());
        }
        for (std::size_t i = 0; i < run.stages.size() && i < stageMs.size(); ++i)
            stageMs[i].push_back(run.stages[i].first);
        for (const labbench::ThreadUse& use : run.threads) {
            threadCpuMs[use.name].push_back(use.cpuMs / reports);
            threadWakeUps[use.name].push_back(double(use.wakeUps) / reports);
        }
    }
};

void printRun(int repetition, const std::string& kind, const RunFigures& run, double reports)
{
    std::printf("  repetition %d, %-7s %7.3f s  %6.3f ms/report  cpu %6.3f s  wake-ups %5.2f "
                "/report",
                repetition, kind.c_str(), run.wallS, 1e3 * run.wallS / reports, run.cpuS,
                double(run.voluntarySwitches) / reports);
    if (kind == "window")
        std::printf("  %d pictures of the bar", run.barPictures);
    std::printf("\n");
    std::fflush(stdout);
}

int profileOne(labbench::LabRuns& runs, const std::string& kind, int repetitions)
{
    const double reports = double(runs.reportsPerRun());
    for (int r = 1; r <= repetitions; ++r)
        printRun(r, kind, runKind(runs, kind), reports);
    return 0;
}

} // namespace

int main(int argc, char* argv[])
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication application(argc, argv);
    setUpApplication(application);
    const auto [repetitions, only] =
        bench::benchArguments("bl_lab_bench", "bare|window|session", kDefaultRepetitions);
    if (!only.isEmpty() && only != QLatin1String("bare") && only != QLatin1String("window") &&
        only != QLatin1String("session"))
        bench::fail("unknown kind of run: " + only.toStdString());

    QTemporaryDir dir;
    if (!dir.isValid())
        bench::fail("cannot create a temporary folder");
    Gadget gadget;
    labbench::LabRuns runs(gadget, protocol::kMaxTransfer, dir.path());
    const double reports = double(runs.reportsPerRun());
    std::printf("bl_lab_bench: %zu-byte image from ImageStart 0, %zu reports per run, %d "
                "repetitions, bootloader at %s; %d cores; the window on Qt's %s platform\n",
                runs.imageSize(), runs.reportsPerRun(), repetitions, qPrintable(runs.node()),
                bench::coresOnline(), qPrintable(QGuiApplication::platformName()));
    std::fflush(stdout);
    if (!only.isEmpty())
        return profileOne(runs, only.toStdString(), repetitions);

    // Lazy set-ups (fonts, the first paint, the kernel's first transfers) are not a run's cost.
    for (const char* kind : kKinds)
        printRun(0, kind, runKind(runs, kind), reports);

    const double loadBefore = bench::loadAverage();
    std::map<std::string, KindFigures> figures;
    for (int r = 1; r <= repetitions; ++r) {
        double bareWallS = 0;
        for (const char* kind : kKinds) {
            const RunFigures run = runKind(runs, kind);
            if (bareWallS == 0)
                bareWallS = run.wallS;
            figures[kind].add(run, bareWallS, reports);
            printRun(r, kind, run, reports);
        }
    }

    std::printf("\nLoad average %.2f before, %.2f after. Medians of %d repetitions; x bare is "
                "the median of each repetition's ratio to its own bare run.\n\n",
                loadBefore, bench::loadAverage(), repetitions);
    std::printf("| Kind    | Wall (s) | ms/report | x bare | Goal           | CPU (s) | CPU "
                "ms/report | Wake-ups/report | Preempted/report |\n");
    std::printf("|---------|----------|-----------|--------|----------------|---------|-------"
                "--------|-----------------|------------------|\n");
    const std::map<std::string, double> goals{{"window", kGoalWindow}, {"session", kGoalSession}};
    bool met = true;
    for (const char* kind : kKinds) {
        const KindFigures& f = figures[kind];
        const double ratio = median(f.toBare);
        std::string goal = "-";
        if (goals.count(kind)) {
            const bool ok = ratio <= goals.at(kind);
            met = met && ok;
            char text[32];
            std::snprintf(text, sizeof text, "<= %.1f %s", goals.at(kind), ok ? "met" : "NOT MET");
            goal = text;
        }
        std::printf("| %-7s | %8.3f | %9.3f | %6.3f | %-14s | %7.3f | %13.3f | %15.2f | %16.2f |\n",
                    kind, median(f.wall), 1e3 * median(f.wall) / reports, ratio, goal.c_str(),
                    median(f.cpu), 1e3 * median(f.cpu) / reports, median(f.voluntary),
                    median(f.involuntary));
    }
    // The window's pacing paints the bar at most 20 times a second, so a slower run shows more
    // of its steps.
    std::printf("\nPictures of the progress bar per window run (median): %.0f\n",
                median(figures["window"].barPictures));
    for (const char* kind : {"window", "session"}) {
        const KindFigures& f = figures[kind];
        std::printf("\nWhere a %s run's time goes (median ms):\n", kind);
        for (std::size_t i = 0; i < f.stageNames.size(); ++i)
            std::printf("  %-36s %10.1f\n", f.stageNames[i].c_str(), median(f.stageMs[i]));
    }
    std::printf("\nWhich threads did the work (median per report):\n");
    for (const char* kind : kKinds) {
        const KindFigures& f = figures[kind];
        for (const auto& [name, cpuMs] : f.threadCpuMs)
            std::printf("  %-7s %-14s cpu %7.3f ms  wake-ups %5.2f\n", kind, name.c_str(),
                        median(cpuMs), median(f.threadWakeUps.at(name)));
    }
    std::printf("\nWake-ups are the process's voluntary context switches (a thread went to sleep "
                "waiting); preempted, the involuntary ones.\n");
    if (repetitions < kDefaultRepetitions)
        std::printf("Fewer than %d repetitions: these figures are not for the record.\n",
                    kDefaultRepetitions);
    return met ? 0 : 1;
}
