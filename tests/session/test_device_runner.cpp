// SPDX-FileCopyrightText: 2026 ZELMORA BootLoader developers
// SPDX-License-Identifier: Apache-2.0

// The device runner and the controller's side of a refused device, over the virtual
// bootloader and the real controller, without a window.

#include "DeviceRunner.h"
#include "RefusedDevices.h"
#include "SessionRig.h"

#include <QElapsedTimer>
#include <QSignalSpy>
#include <QTest>

#include <cerrno>

using namespace std::chrono_literals;

namespace {
bool listed(const HidCtl& controller, const VirtualDevice& device)
{
    const auto devices = controller.devices();
    return std::any_of(devices.begin(), devices.end(),
                       [&](const HidDevice* d) { return d->info().path == device.path(); });
}
} // namespace

class DeviceRunnerTest : public QObject
{
    Q_OBJECT
private slots:
    void refusalSaysWhyAndKeepsTheSessionBefore_data()
    {
        QTest::addColumn<bool>("otherProgram");
        QTest::addColumn<int>("openError");
        QTest::addColumn<int>("refusal");
        QTest::addColumn<int>("systemError");
        QTest::newRow("no permission") << false << EACCES << int(Refusal::NoAccess) << EACCES;
        QTest::newRow("no device") << false << ENODEV << int(Refusal::OpenFailed) << ENODEV;
        QTest::newRow("held by another program")
            << true << 0 << int(Refusal::InUse) << EWOULDBLOCK;
    }
    void refusalSaysWhyAndKeepsTheSessionBefore()
    {
        QFETCH(bool, otherProgram);
        QFETCH(int, openError);
        QFETCH(int, refusal);
        QFETCH(int, systemError);
        SessionRig rig;
        auto first = rig.plug(SessionRig::bootloader(2048, 200, 4000));
        VirtualDeviceConfig config = SessionRig::bootloader(1, 2, 3);
        config.openError = openError;
        auto second = rig.plug(config);
        std::unique_ptr<HidConnection> other;
        if (otherProgram)
            other = std::move(std::get<std::unique_ptr<HidConnection>>(
                rig.backend.open(second->path())));

        DeviceRunner runner(SessionRig::kShortTimeout);
        QCOMPARE(runner.adopt(*rig.reserve(*first)).outcome, Outcome::Done);
        QCOMPARE(runner.requestInfo().outcome, Outcome::Done);
        DeviceSession* adopted = runner.session();

        const OperationResult result = runner.adopt(*rig.reserve(*second));
        QCOMPARE(result.outcome, Outcome::Refused);
        QCOMPARE(int(result.refusal), refusal);
        QCOMPARE(result.systemErrorCode(), systemError);
        QVERIFY(second->received().empty());
        // The device adopted before is still the one in use, with its values.
        QCOMPARE(runner.session(), adopted);
        QVERIFY(runner.attached());
        QCOMPARE(runner.session()->values().ImageStart, 2048u);
    }

    void cancelAndEndBeforeAdoptionHoldForTheSessionAdoptedLater()
    {
        // A station's signal may come before its device's thread has adopted the device.
        SessionRig rig;
        auto device = rig.plug(SessionRig::bootloader(0, 100, 100));
        DeviceRunner runner(5000ms);
        runner.requestCancel();
        runner.terminate();
        QCOMPARE(runner.adopt(*rig.reserve(*device)).outcome, Outcome::Done);
        QElapsedTimer clock;
        clock.start();
        QCOMPARE(runner.requestInfo().outcome, Outcome::Cancelled);
        QVERIFY(clock.elapsed() < 5000);
        QVERIFY(device->received().empty());
    }

    void runReadsItsOwnImageAndSession()
    {
        // Whoever handed the image over lets go of it, and the runner lets go of the device,
        // while the run is still under way: the run goes on reading what it was given.
        SessionRig rig;
        VirtualDeviceConfig config = SessionRig::bootloader(0, 65580, 65535);
        auto device = rig.plug(config);
        DeviceRunner runner(SessionRig::kShortTimeout);
        QCOMPARE(runner.adopt(*rig.reserve(*device)).outcome, Outcome::Done);
        QCOMPARE(runner.requestInfo().outcome, Outcome::Done);
        auto image = std::make_shared<const std::vector<std::uint8_t>>(patternImage(3000));
        const std::weak_ptr<const std::vector<std::uint8_t>> watched = image;
        RecordingObserver progress;
        bool dropped = false;
        progress.onAdvance = [&](Stage stage, std::uint64_t) {
            if (stage == Stage::Write && !dropped) {
                dropped = true;
                image.reset();
                runner.end();
            }
        };
        const OperationResult result =
            runner.run(DeviceRunner::Job::Program, image, progress);
        QVERIFY(dropped);
        QCOMPARE(result.outcome, Outcome::Released);
        QVERIFY(watched.expired()); // the run let go of it when it ended
        QVERIFY(!runner.session());
    }

    void refusedDeviceIsListedAgainOnlyOnTheRetry()
    {
        SessionRig rig;
        auto device = rig.plug(SessionRig::bootloader(1, 2, 3));
        RefusedDevices refused(rig.controller);
        QSignalSpy due(&refused, &RefusedDevices::due);
        QSignalSpy retried(&refused, &RefusedDevices::retried);
        refused.forget(*rig.reserve(*device));
        QVERIFY(!listed(rig.controller, *device));

        // A look due sooner stays; a later request does not put it off.
        refused.retryIn(100ms);
        refused.retryIn(2000ms);
        QTRY_COMPARE_WITH_TIMEOUT(retried.size(), 1, 1000);
        QCOMPARE(due.size(), 1);
        QVERIFY(listed(rig.controller, *device));
        QVERIFY(!refused.retryPending());

        // One asked for sooner than the one due takes its place.
        refused.forget(*rig.reserve(*device));
        refused.retryIn(5000ms);
        refused.retryIn(50ms);
        QTRY_COMPARE_WITH_TIMEOUT(retried.size(), 2, 1000);
        QVERIFY(listed(rig.controller, *device));
    }

    void retryThatIsNoLongerWantedDoesNotLook()
    {
        SessionRig rig;
        auto device = rig.plug(SessionRig::bootloader(1, 2, 3));
        RefusedDevices refused(rig.controller);
        QSignalSpy retried(&refused, &RefusedDevices::retried);
        refused.forget(*rig.reserve(*device));
        refused.retryIn(20ms, [] { return false; });
        QTRY_COMPARE(retried.size(), 1);
        QVERIFY(!listed(rig.controller, *device));

        refused.retryIn(20ms);
        refused.stop();
        QTest::qWait(100);
        QCOMPARE(retried.size(), 1);
        QVERIFY(!listed(rig.controller, *device));
    }
};

QTEST_GUILESS_MAIN(DeviceRunnerTest)
#include "test_device_runner.moc"
