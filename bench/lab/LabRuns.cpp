// SPDX-FileCopyrightText: 2026 ZELMORA BootLoader developers
// SPDX-License-Identifier: Apache-2.0

#include "LabRuns.h"

#include "BenchDialogs.h"
#include "BenchSupport.h"
#include "BootLoaderMain.h"
#include "DeviceSession.h"
#include "HidCtl.h"
#include "HidapiBareLink.h"
#include "HidrawBackend.h"
#include "PaintCounter.h"
#include "StageClock.h"

#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QProgressBar>
#include <QPushButton>
#include <QThread>
#include <QTimer>

#include <chrono>

#include <unistd.h>

namespace labbench {

namespace {

using namespace std::chrono_literals;
using bench::fail;
using bench::waitFor;

// Matched for equality against the product string the enumeration reports, so a node with any
// longer or shorter name is passed over.
const QString kProduct = QStringLiteral("BOOTLOADER");
// window() looks for this among the status log's lines as one whole line, run of spaces included;
// a change to the text the window prints makes that run fail.
const QString kVerifyGood = QStringLiteral("Weryfikacja...                  Weryfikacja poprawna.");
// The emulated USB stack takes seconds to enumerate a device; no run should come near this.
constexpr std::chrono::milliseconds kSettle = 60s;
// Applies to each piece of work handed to onThreadOf on its own, not to a whole session run.
constexpr std::chrono::minutes kRunLimit{10};

// The clocks of one run: wall, the process's processor time and its context switches, and
// each thread's share. The threads are looked at outside the timed stretch.
class RunMeter
{
public:
    // Reads the thread snapshot first and the wall clock last: walking /proc is the slow part and
    // must not fall inside the timed stretch. stop() reads in the opposite order for the same
    // reason.
    void start()
    {
        threads_ = ThreadSnapshot::take();
        switches_ = bench::contextSwitches();
        cpuS_ = bench::processCpuSeconds();
        startNs_ = bench::nowNs();
    }
    RunFigures stop()
    {
        endNs_ = bench::nowNs();
        const double cpu = bench::processCpuSeconds();
        const bench::ContextSwitches switches = bench::contextSwitches();
        RunFigures figures;
        // Nanoseconds to seconds: a difference of 2,500,000,000 gives 2.5.
        figures.wallS = double(endNs_ - startNs_) / 1e9;
        figures.cpuS = cpu - cpuS_;
        figures.voluntarySwitches = switches.voluntary - switches_.voluntary;
        figures.involuntarySwitches = switches.involuntary - switches_.involuntary;
        // The tally goes through the threads alive now, so one that ended during the run is
        // missing from it, while one that started during the run counts from zero.
        figures.threads = ThreadSnapshot::take().since(threads_);
        return figures;
    }
    // The two ends of the timed stretch, for splitting it into stages; endNs() is 0 until stop()
    // has run.
    std::int64_t startNs() const { return startNs_; }
    std::int64_t endNs() const { return endNs_; }

private:
    std::int64_t startNs_ = 0;
    std::int64_t endNs_ = 0;
    double cpuS_ = 0;
    bench::ContextSwitches switches_;
    ThreadSnapshot threads_;
};

// Runs `work` on the thread `context` lives on; this thread waits in its event loop, as the
// station's main thread does while its devices run.
template <class Work>
void onThreadOf(QObject& context, Work work, const char* what)
{
    QEventLoop loop;
    QTimer limit;
    limit.setSingleShot(true);
    QObject::connect(&limit, &QTimer::timeout, &loop, [what] { fail(what); });
    limit.start(kRunLimit);
    // Posted to the context's thread, which must be running an event loop. Capturing locals by
    // reference holds because this function does not return before the work is over.
    QMetaObject::invokeMethod(
        &context,
        [&] {
            work();
            // Queued rather than called directly: the work may end before loop.exec() has begun,
            // and a quit given then would be lost, while a queued one waits until the loop runs.
            QMetaObject::invokeMethod(&loop, &QEventLoop::quit, Qt::QueuedConnection);
        },
        Qt::QueuedConnection);
    loop.exec();
}

} // namespace

LabRuns::LabRuns(Gadget& gadget, std::size_t imageSize, const QString& workDir)
    : gadget_(gadget), image_(bench::patternImage(imageSize))
{
    imagePath_ = QDir(workDir).filePath(QStringLiteral("lab-bench.upg"));
    dumpPath_ = QDir(workDir).filePath(QStringLiteral("flash.bin"));
    QFile file(imagePath_);
    if (!file.open(QIODevice::WriteOnly) || file.write(image_) != image_.size())
        fail("cannot write the image file");
    // Closing puts the buffered bytes on disk before a window run loads the file.
    file.close();

    const protocol::ChunkPlan plan(imageSize);
    // One letter for each command in the order the device must see them: an image of 120 bytes
    // makes two 60-byte chunks and so "EWWRR".
    expectedTrail_ = QStringLiteral("E") + QString(qsizetype(plan.size()), QLatin1Char('W')) +
                     QString(qsizetype(plan.size()), QLatin1Char('R'));

    const auto size = unsigned(imageSize);
    const QString plugged = gadget_.ask(QStringLiteral("plug 0 %1 %2").arg(size).arg(size));
    if (plugged != QLatin1String("ok"))
        fail("the gadget program did not plug the bootloader in: " + plugged.toStdString());
    HidrawBackend lister;
    waitFor(
        [&] {
            // If several nodes carry the product name, the last one listed is taken.
            for (const HidDeviceInfo& info : lister.enumerate())
                if (info.product == kProduct)
                    node_ = info.path;
            return !node_.isEmpty();
        },
        kSettle, "the bootloader's hidraw node did not appear");
    // udev grants the user access a moment after the node appears.
    const QByteArray path = QFile::encodeName(node_);
    // Both rights are asked for because the runs write reports to the node and read replies from
    // it.
    waitFor([&] { return ::access(path.constData(), R_OK | W_OK) == 0; }, kSettle,
            "the bootloader's hidraw node did not become open to this user");
}

std::size_t LabRuns::reportsPerRun() const
{
    return std::size_t(expectedTrail_.size());
}

// A view into image_, not a copy; it holds because image_ is not changed after construction.
std::span<const std::uint8_t> LabRuns::imageBytes() const
{
    return {reinterpret_cast<const std::uint8_t*>(image_.constData()), std::size_t(image_.size())};
}

// Call it once the device is open or attached and before the meter starts, so that reports sent
// while attaching are not in the trail checkDevice() compares.
void LabRuns::prepareDevice()
{
    // Without this, the image left by an earlier run would let a run that wrote nothing pass the
    // memory check.
    if (gadget_.ask(QStringLiteral("fill 0")) != QLatin1String("ok"))
        fail("the gadget program did not fill the device's memory");
    gadget_.trail();
    // Whatever the set-up left queued (a repaint, a timer) is not this run's cost.
    QCoreApplication::processEvents(QEventLoop::AllEvents);
}

void LabRuns::checkDevice(const char* kind)
{
    const QString trail = gadget_.trail();
    if (trail != expectedTrail_)
        fail(std::string(kind) + ": the device received " + std::to_string(trail.size()) +
             " commands, not the run's " + std::to_string(expectedTrail_.size()) +
             " (E, W..., R...)");
    const QByteArray flash = gadget_.flash(dumpPath_);
    // The dump may be longer than the image, so its beginning alone is compared; a shorter dump is
    // unequal and fails.
    if (flash.left(image_.size()) != image_)
        fail(std::string(kind) + ": the device's memory does not hold the image after the run");
}

RunFigures LabRuns::bare()
{
    HidapiBareLink link(node_, DeviceSession::kReplyTimeout);
    prepareDevice();
    RunMeter meter;
    meter.start();
    const std::size_t answered = bench::sendBareExchange(link, imageBytes());
    const RunFigures figures = meter.stop();
    if (answered != reportsPerRun())
        fail("bare: " + std::to_string(answered) + " of " + std::to_string(reportsPerRun()) +
             " reports answered");
    const std::vector<std::uint8_t> readBack = link.readBack(imageSize());
    const auto image = imageBytes();
    // Given both ends of both ranges, the comparison also fails when fewer bytes came back than
    // the image has.
    if (!std::equal(image.begin(), image.end(), readBack.begin(), readBack.end()))
        fail("bare: the memory read back differs from the image");
    checkDevice("bare");
    return figures;
}

RunFigures LabRuns::window()
{
    HidrawBackend backend;
    HidCtl controller(backend);
    BenchDialogs dialogs;
    dialogs.imagePath = imagePath_;
    TForm1 form(controller, dialogs);
    bench::StageClock stages;
    form.setProgressWatcher(&stages);
    form.show();
    waitFor(
        [&] {
            return form.link().attached() && form.link().FlagInfo() == 1 &&
                   form.programButton()->isEnabled();
        },
        kSettle, "window: the bootloader was not adopted");

    prepareDevice();
    bench::PaintCounter pictures;
    form.progressBar()->installEventFilter(&pictures);
    RunMeter meter;
    meter.start();
    // stop() follows at once, so the figures cover the run only as long as the click's handler
    // returns after the run has ended.
    form.programButton()->click();
    RunFigures figures = meter.stop();
    form.progressBar()->removeEventFilter(&pictures);
    figures.barPictures = pictures.count;
    // Loading the file comes before the first stage the session reports.
    figures.stages = stages.stageTimes(meter.startNs(), meter.endNs(),
                                       "before erase (loading the file)");

    const QStringList log = form.statusLog().lines();
    // Four separate signs must agree: the verify stage ended as done, no errors were counted, the
    // log has the success line and no dialog message was raised.
    if (!stages.endedDone(Stage::Verify) || form.programming().errors() != 0 ||
        !log.contains(kVerifyGood) || !dialogs.messages.isEmpty()) {
        std::string text;
        for (const QString& line : log + dialogs.messages)
            text += "\n  " + line.toStdString();
        fail("window: the programming run did not verify:" + text);
    }
    checkDevice("window");
    form.close();
    return figures;
}

RunFigures LabRuns::session()
{
    HidrawBackend backend;
    HidCtl controller(backend);
    HidDevice* device = nullptr;
    waitFor(
        [&] {
            // The list gives const pointers, while reserving and driving the device need a mutable
            // one, hence the cast.
            for (const HidDevice* listed : controller.devices())
                if (listed->info().path == node_)
                    device = const_cast<HidDevice*>(listed);
            return device != nullptr;
        },
        kSettle, "session: the controller did not list the bootloader");
    if (!controller.reserve(device))
        fail("session: the bootloader could not be reserved");

    QThread thread;
    thread.setObjectName(QStringLiteral("session"));
    QObject context;
    context.moveToThread(&thread);
    thread.start();

    // Created, used and deleted inside onThreadOf, so the session lives entirely on the worker
    // thread.
    DeviceSession* session = nullptr;
    OperationResult attached;
    onThreadOf(
        context,
        [&] {
            session = new DeviceSession(*device);
            attached = session->attach();
        },
        "session: attaching did not end");
    if (attached.outcome != Outcome::Done)
        fail("session: the bootloader did not answer its info request");

    prepareDevice();
    RunMeter meter;
    bench::StageClock stages;
    OperationResult programmed;
    RunFigures figures;
    onThreadOf(
        context,
        [&] {
            // The meter starts and stops on the worker thread, which keeps the hand-over between
            // the threads out of the figures.
            meter.start();
            programmed = session->program(imageBytes(), stages);
            figures = meter.stop();
        },
        "session: the programming run did not end");
    figures.stages = stages.stageTimes(meter.startNs(), meter.endNs(), "before erase");

    onThreadOf(
        context,
        [&] {
            // Reports stop coming to that thread before the session goes.
            session->release();
            delete session;
        },
        "session: letting the device go did not end");
    // The thread is ended before the controller takes the device back, so nothing on it can still
    // be using the device.
    thread.quit();
    thread.wait();
    controller.release(device);

    // Requiring the compared count to equal the image size rejects a run that found no difference
    // because it compared fewer bytes.
    if (programmed.outcome != Outcome::Verified || programmed.differingBytes != 0 ||
        programmed.bytesCompared != imageSize())
        fail("session: the programming run did not verify");
    checkDevice("session");
    return figures;
}

} // namespace labbench
