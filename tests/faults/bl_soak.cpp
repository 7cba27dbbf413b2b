// SPDX-FileCopyrightText: 2026 ZELMORA BootLoader developers
// SPDX-License-Identifier: Apache-2.0

// The soak run: many programming runs in a row through one window, as a long session would
// have them, against the virtual bootloader with random latencies, random faults and random
// unplugs. Every run is judged by RunInvariants; at the end it reports how resident memory
// grew after warming up. Not part of CTest (scripts/soak.sh runs it): it takes minutes.
//
//   bl_soak [runs] [seed]

#include "ResidentMemory.h"
#include "RunInvariants.h"
#include "TestRig.h"

#include <QElapsedTimer>
#include <QTimer>

#include <array>
#include <cstdio>
#include <map>
#include <random>

#include <malloc.h>

using namespace std::chrono_literals;
using namespace runcheck;
using protocol::CommandCode;

namespace {

// Resident memory is first sampled after this many runs. A soak of this length or shorter has no
// growth to judge and passes the memory check.
constexpr int kWarmUpRuns = 50;

VirtualDeviceConfig keyboard()
{
    VirtualDeviceConfig config;
    config.product = QStringLiteral("USB Keyboard");
    config.manufacturer = QStringLiteral("ACME");
    config.answersProtocol = false;
    config.lengths = {9, 2};
    config.flashSize = 0; // the virtual backend keeps every device it ever plugged
    return config;
}

// What disturbs one run. plan() sets at most one of the three, and the defaults mean an
// undisturbed run.
struct Planned
{
    std::optional<Fault> fault;
    bool keyboardDuringRun = false;
    int unplugAfterMs = -1; // a random unplug, from a timer
};

// Runs share one window, one bootloader and one random engine. A seed repeats its sequence of
// draws only as long as the runs take the same turns, because some draws depend on how the last
// run left the link.
class Soak
{
public:
    Soak(unsigned seed) : random_(seed) {}

    int run(int runs);

private:
    // Uniform over 0 .. below - 1. `below` must be at least 1, since the distribution needs a
    // range that is not empty.
    int pick(int below) { return std::uniform_int_distribution<int>(0, below - 1)(random_); }
    void ensureAttached();
    Planned plan(std::size_t writes, std::size_t reads);
    QStringList judge(const Planned& planned, const RunView& view, std::size_t sentOfRun);

    std::mt19937 random_;
    TestRig rig;
    std::shared_ptr<VirtualDevice> device_;
    // The values the device is set to report. ensureAttached() compares the link's copy with them
    // to notice when the program holds others.
    protocol::InfoValues deviceValues_{120, 4000, 65535};
    std::vector<std::shared_ptr<VirtualDevice>> keyboards_;
    std::map<QString, int> endings_;
};

// Brings the rig back to an idle window with the bootloader attached, before the first run and
// after each one. If that takes over five seconds it only says so, and the soak goes on.
void Soak::ensureAttached()
{
    for (auto& k : keyboards_)
        rig.backend.unplug(k);
    keyboards_.clear();
    if (!device_) {
        device_ = rig.backend.plug(TestRig::bootloader(deviceValues_.ImageStart,
                                                       deviceValues_.ReadLength,
                                                       deviceValues_.VerifyEnd));
    } else if (const BootLoaderLink& link = rig.form->link();
               !device_->plugged() || !link.attached() || link.FlagInfo() != 1 ||
               // a reply with the info code in place of another one told the program other values
               protocol::InfoValues{link.ImageStart(), link.ReadLength(), link.VerifyEnd()} != deviceValues_ ||
               pick(25) == 0) {
        // Now and then the device comes back with other values, as another model would.
        static constexpr std::uint32_t starts[] = {0, 1, 60, 120, 2048};
        const std::uint32_t start = starts[pick(5)];
        // Reading stops at the image's end, so a ReadLength beyond the offset field is fine.
        const std::uint32_t readLength = pick(4) == 0   ? std::uint32_t(pick(3000))
                                         : pick(4) == 0 ? 0xFFFFFF
                                                        : 65580;
        // A low draw can fall inside the image or before ImageStart, which shortens the compared
        // range or empties it. 65535 lies past the largest image run() makes: 2048 + 1 + 19999 =
        // 22048 bytes.
        const std::uint32_t verifyEnd = pick(4) == 0 ? std::uint32_t(pick(3000)) : 65535;
        deviceValues_ = {start, readLength, verifyEnd};
        // The new values must be in place before the replug, because the window asks for them when
        // it adopts the device.
        device_->setInfo(deviceValues_);
        rig.backend.unplug(device_);
        rig.settle(5);
        rig.backend.replug(*device_);
    }
    // A fault whose report was never reached is still armed. Left there, it would strike a later
    // run whose plan knows nothing of it.
    device_->clearFaults();
    if (!QTest::qWaitFor([&] { return rig.form->link().attached() && rig.buttonsEnabled() &&
                                      rig.form->link().FlagInfo() == 1; }, 5000))
        std::fprintf(stderr, "the bootloader was not adopted again\n");
}

// Of 100 draws, 40 leave the run alone, 5 plug in a keyboard, 7 unplug at a random time and 48 arm
// one device fault. `writes` and `reads` are the reports an undisturbed run would send.
Planned Soak::plan(std::size_t writes, std::size_t reads)
{
    Planned p;
    const int dice = pick(100);
    if (dice < 40)
        return p;
    if (dice < 45) {
        p.keyboardDuringRun = true;
        return p;
    }
    if (dice < 52) {
        p.unplugAfterMs = pick(20);
        return p;
    }
    Fault f;
    const int which = pick(3);
    f.command = which == 0 ? CommandCode::CMD_Erase
                : which == 1 ? CommandCode::CMD_Write
                             : CommandCode::CMD_Read;
    const std::size_t of = which == 0 ? 1 : which == 1 ? writes : reads;
    // `skip` is how many reports of the command pass before the fault strikes, drawn so that the
    // run can reach it: with 3 writes it is 0, 1 or 2. The floor of 1 matters when ReadLength is 0
    // and no reads are expected.
    f.skip = pick(int(std::max<std::size_t>(of, 1)));
    // Corrupted data and unplug-and-replug each take two of the ten draws, the other kinds one
    // each.
    switch (pick(10)) {
    case 0:
        f.kind = Fault::Kind::NoReply;
        break;
    case 1:
        f.kind = Fault::Kind::LateReply;
        // Half of the late replies come 100 ms after the reply timeout, which must end the
        // exchange. judge() measures against the same timeout.
        f.value = pick(2) ? 20 : int(TestRig::kShortTimeout.count()) + 100;
        break;
    case 2:
        f.kind = Fault::Kind::WrongCode;
        // One of these four codes is the right one for the command, such as 0x81 for an erase.
        // judge() then expects the run to carry on.
        f.value = 0x80 + pick(4);
        break;
    case 3:
        f.kind = Fault::Kind::ShortPayload;
        // Counts payload bytes kept, code included. 0 is an empty reply and ends the exchange,
        // while any other length still counts as an answer.
        f.value = pick(65);
        break;
    case 4:
    case 5:
        f.kind = Fault::Kind::CorruptData;
        f.value = 1 + pick(60);
        break;
    case 6:
        f.kind = Fault::Kind::WriteFailure;
        f.value = std::array{5, 19, 32, 110}[std::size_t(pick(4))];
        break;
    case 7:
        f.kind = Fault::Kind::Unplug;
        break;
    default:
        f.kind = Fault::Kind::UnplugAndReplug;
        f.value = pick(80);
        break;
    }
    p.fault = f;
    return p;
}

// Applies the report and closing rules first, then works out whether the planned fault struck, and
// from that what the reads must have delivered. Returns one text per broken rule, so an empty list
// is a pass.
QStringList Soak::judge(const Planned& planned, const RunView& view, std::size_t sentOfRun)
{
    QStringList broken = checkReports(view);
    if (const QString closing = checkClosing(view.log); !closing.isEmpty())
        broken << closing;

    // Did the planned fault meet its report? Then the read it hit shows in what was delivered,
    // and a fault that ends the exchange leaves that report the run's last.
    bool fired = false;
    if (planned.fault) {
        const Fault& f = *planned.fault;
        // The fault strikes report number skip + 1, so a count above `skip` shows that it fired. A
        // failed write never enters the device's record, so there the sign is exactly `skip`
        // reports plus the write-error line. With skip 2, a missing reply leaves 3 reports and a
        // write failure 2.
        fired = countCommand(view.reports, *f.command) > f.skip ||
                (f.kind == Fault::Kind::WriteFailure &&
                 countCommand(view.reports, *f.command) == f.skip &&
                 view.log.size() >= 2 && view.log[view.log.size() - 2].startsWith(kWriteErrorPrefix));
        // WriteFailure is not listed although it stops the run: its report is not recorded, so the
        // check for skip + 1 reports below would not hold.
        const bool endsExchange =
            f.kind == Fault::Kind::NoReply || f.kind == Fault::Kind::Unplug ||
            f.kind == Fault::Kind::UnplugAndReplug || f.kind == Fault::Kind::WrongCode ||
            (f.kind == Fault::Kind::LateReply && f.value > int(TestRig::kShortTimeout.count())) ||
            (f.kind == Fault::Kind::ShortPayload && f.value == 0);
        const bool wrongCodeIsRight =
            f.kind == Fault::Kind::WrongCode && f.value == int(*f.command);
        if (fired && endsExchange && !wrongCodeIsRight && planned.unplugAfterMs < 0) {
            const auto last = view.reports.empty() ? 0 : view.reports.back()[protocol::out::Command];
            // Both halves are needed: the first catches a different command sent afterwards, the
            // second a further report of the same command.
            if (last != std::uint8_t(*f.command) || countCommand(view.reports, *f.command) != f.skip + 1)
                broken << QStringLiteral("reports went on after the failed exchange");
        }
    }
    // Tests whether a verification line exists, not its number, so a reported count of 0 is
    // checked too.
    if (reportedErrors(view.log)) {
        Delivered delivered = honestReadBack(view);
        if (fired && *planned.fault->command == CommandCode::CMD_Read) {
            const Fault& f = *planned.fault;
            const std::size_t offset = std::size_t(f.skip) * protocol::kMaxChunk;
            // The last chunk can be shorter. With ReadLength 370, read 6 starts at 360 and carries
            // 10 bytes.
            const std::size_t count =
                std::min<std::size_t>(protocol::kMaxChunk, view.values.ReadLength - offset);
            for (std::size_t k = 0; k < count && offset + k < delivered.size(); ++k) {
                // Inverting all bits guarantees that the byte differs from the device's memory.
                if (f.kind == Fault::Kind::CorruptData && int(k) < f.value)
                    *delivered[offset + k] ^= 0xFF;
                // The kept length includes the bytes ahead of the data. A reply cut to 14 bytes
                // brings ten data bytes, so k = 10 is the first position to be emptied.
                if (f.kind == Fault::Kind::ShortPayload && int(k + protocol::in::ReadData) >= f.value)
                    delivered[offset + k].reset();
            }
        }
        broken << checkVerification(view, delivered);
    }
    (void)sentOfRun;
    return broken;
}

// Each round draws values and a plan, clicks, judges what was left behind, lets stragglers land
// and restores the attachment. The result is the exit status: 0 only when no run broke a rule and
// memory growth met its goal.
int Soak::run(int runs)
{
    int violations = 0;
    long rssAfterWarmUp = -1;
    long rssPeak = 0;
    QElapsedTimer clock;
    clock.start();
    ensureAttached();

    for (int n = 0; n < runs; ++n) {
        device_->setLatency(std::chrono::microseconds(pick(4) == 0 ? pick(3000) : pick(200)));
        // Taken from the link before the click, because these are the values the program will act
        // on and the run itself may lose the link.
        const protocol::InfoValues values{rig.form->link().ImageStart(), rig.form->link().ReadLength(),
                                          rig.form->link().VerifyEnd()};
        // At least one byte past ImageStart, so there is something to write. With ImageStart 120
        // the usual size is 121 to 1620 bytes.
        const int size = int(values.ImageStart) + 1 + pick(pick(10) == 0 ? 20000 : 1500);
        const QByteArray image = patternImage(std::size_t(size), unsigned(n) + 1);
        const QString path = rig.writeFile(QStringLiteral("soak.upg"), image);
        // Rounded up to whole chunks of 60: 300 bytes from ImageStart 120 give (180 + 59) / 60 = 3
        // writes.
        const std::size_t writes = (std::size_t(size) - values.ImageStart + 59) / 60;
        const std::size_t reads =
            std::min<std::size_t>((values.ReadLength + 59) / 60, (std::size_t(size) + 59) / 60);
        const Planned planned = plan(writes, reads);
        if (planned.fault)
            device_->addFault(*planned.fault);
        // Both timers fire from the event loop that runs inside click(). They are stopped right
        // after it, so one that has not fired yet cannot disturb the settling.
        QTimer unplugTimer;
        unplugTimer.setSingleShot(true);
        QObject::connect(&unplugTimer, &QTimer::timeout, [&] { rig.backend.unplug(device_); });
        if (planned.unplugAfterMs >= 0)
            unplugTimer.start(planned.unplugAfterMs);
        QTimer keyboardTimer;
        keyboardTimer.setSingleShot(true);
        QObject::connect(&keyboardTimer, &QTimer::timeout,
                         [&] { keyboards_.push_back(rig.backend.plug(keyboard())); });
        if (planned.keyboardDuringRun)
            keyboardTimer.start(pick(20));

        rig.dialogs.choose(path);
        // Info reports from the last adoption may already be on record. Only what follows this
        // mark belongs to the run.
        const std::size_t before = device_->received().size();
        rig.form->programButton()->click();
        unplugTimer.stop();
        keyboardTimer.stop();

        RunView view;
        view.image = image;
        view.values = values;
        const auto all = device_->received();
        view.reports.assign(all.begin() + std::ptrdiff_t(before), all.end());
        view.flash = device_->flash();
        view.log = rig.log();
        QStringList broken = judge(planned, view, view.reports.size());
        if (rig.form->programButton()->isEnabled() != rig.form->link().attached() ||
            rig.form->eraseButton()->isEnabled() != rig.form->link().attached())
            broken << QStringLiteral("buttons out of step with the attachment");
        if (rig.form->operationRunning() || !rig.form->isVisible())
            broken << QStringLiteral("the window is not back to idle");

        // Late replies and replugs land before the next run; nothing but an info report may
        // reach the device meanwhile.
        rig.settle(planned.fault ? planned.fault->value + 50 : 5);
        const auto after = device_->received();
        for (std::size_t i = all.size(); i < after.size(); ++i) {
            if (after[i][protocol::out::Command] != std::uint8_t(CommandCode::CMD_Info))
                broken << QStringLiteral("a report after the run ended");
        }

        // The device's record of reports would otherwise grow with every run.
        device_->clearReceived();

        const QString ending = view.log.isEmpty() ? QString() : view.log.back();
        const QString reason = view.log.size() >= 2 ? view.log[view.log.size() - 2] : QString();
        // The closing line separates finished from aborted runs, and the line before it gives the
        // cause. An unforeseen cause keeps its full text, so it shows up in the final table.
        ++endings_[ending == kEnd ? (reason.endsWith(kGood) ? QStringLiteral("verified")
                                                             : QStringLiteral("verification failed"))
                   : reason.startsWith(kWriteErrorPrefix) ? QStringLiteral("write error")
                   : reason.endsWith(kNoReply)            ? QStringLiteral("no reply")
                   : reason == kDetached                   ? QStringLiteral("detached")
                                                           : QStringLiteral("other: ") + reason];
        if (!broken.isEmpty()) {
            ++violations;
            std::fprintf(stderr, "run %d broke:\n  %s\n  log: %s\n", n,
                         qPrintable(broken.join(QStringLiteral("\n  "))),
                         qPrintable(view.log.join(QStringLiteral(" | "))));
        }

        // Done before memory is sampled, so that the samples are taken with the window idle and
        // the keyboards unplugged.
        ensureAttached();
        if (n + 1 == kWarmUpRuns) {
            rssAfterWarmUp = residentKiB();
        }
        rssPeak = std::max(rssPeak, residentKiB());
        if ((n + 1) % 100 == 0)
            std::printf("run %d: %ld KiB resident, %d broken, %.0f s\n", n + 1, residentKiB(),
                        violations, clock.elapsed() / 1000.0);
        std::fflush(stdout);
    }

    const long rssEnd = residentKiB();
    std::printf("\n%d runs in %.1f s, %d broke a rule\n", runs, clock.elapsed() / 1000.0, violations);
    for (const auto& [ending, count] : endings_)
        std::printf("  %-22s %d\n", qPrintable(ending), count);
    // Stays 0 when the soak was too short for a sample after warming up.
    const long growth = rssAfterWarmUp >= 0 ? rssEnd - rssAfterWarmUp : 0;
    std::printf("resident memory: %ld KiB after %d runs, %ld KiB at the end, peak %ld KiB: "
                "growth %ld KiB%s\n",
                rssAfterWarmUp, kWarmUpRuns, rssEnd, rssPeak, growth, growthNote());
    const bool memoryOk = runs <= kWarmUpRuns || growthMeetsGoal(growth);
    return violations == 0 && memoryOk ? 0 : 1;
}

} // namespace

int main(int argc, char** argv)
{
    // Has to be set before QApplication is constructed, which is when Qt picks its platform.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication application(argc, argv);
    const int runs = argc > 1 ? std::atoi(argv[1]) : 1000;
    const unsigned seed = argc > 2 ? unsigned(std::strtoul(argv[2], nullptr, 10)) : 20240611u;
    std::printf("soak: %d runs, seed %u\n", runs, seed);
    int status = 0;
    {
        Soak soak(seed);
        status = soak.run(runs);
    }
    // The inner block has destroyed the window while the application object still exists, as
    // widgets require. The memory figures are already printed, so handing free heap back here does
    // not alter them.
    malloc_trim(0);
    return status;
}
