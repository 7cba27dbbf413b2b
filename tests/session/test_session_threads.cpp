// SPDX-FileCopyrightText: 2026 ZELMORA BootLoader developers
// SPDX-License-Identifier: Apache-2.0

// Sessions on threads of their own: two devices programmed at once, a device unplugged while
// its session's thread writes to it, and a run stopped from another thread.

#include "SessionRig.h"

#include <QSignalSpy>
#include <QTest>
#include <QThread>

#include <atomic>
#include <cerrno>

using namespace std::chrono_literals;
using protocol::CommandCode;

namespace {

// A session that lives on a QThread of its own, driven by queued calls as a front end that
// serves several devices drives it.
class SessionThread
{
public:
    SessionThread(HidDevice& device, std::chrono::milliseconds timeout)
        : session(new DeviceSession(device, timeout))
    {
        session->moveToThread(&thread);
        thread.start();
    }
    ~SessionThread()
    {
        // Let go and deleted on its own thread, then the thread ends.
        QMetaObject::invokeMethod(
            session, [s = session] { delete s; }, Qt::BlockingQueuedConnection);
        thread.quit();
        thread.wait();
    }

    // Runs `job` on the session's thread; done() turns true when it has returned.
    template <class Job> void post(Job job)
    {
        done_ = false;
        QMetaObject::invokeMethod(
            session,
            [this, job = std::move(job)] {
                job(*session);
                done_ = true;
            },
            Qt::QueuedConnection);
    }
    bool done() const { return done_; }

    QThread thread;
    DeviceSession* session;

private:
    std::atomic<bool> done_{false};
};

} // namespace

class SessionThreadsTest : public QObject
{
    Q_OBJECT
private slots:
    void twoDevicesAtOnce();
    void unplugWhileTheSessionThreadWrites_data();
    void unplugWhileTheSessionThreadWrites();
    void cancelFromAnotherThread();
    void terminateEndsAWaitAtOnce();
};

void SessionThreadsTest::twoDevicesAtOnce()
{
    SessionRig rig;
    constexpr std::size_t kSize = 6000;
    std::shared_ptr<VirtualDevice> devices[2];
    std::unique_ptr<SessionThread> threads[2];
    std::vector<std::uint8_t> images[2];
    OperationResult attached[2], results[2];
    QThread* ranOn[2] = {};
    for (int i = 0; i < 2; ++i) {
        VirtualDeviceConfig config = SessionRig::bootloader(0, kSize, kSize);
        config.latency = 200us;
        config.serial = QStringLiteral("KX31%1").arg(i);
        devices[i] = rig.plug(config);
        HidDevice* hid = rig.reserve(*devices[i]);
        QVERIFY(hid);
        threads[i] = std::make_unique<SessionThread>(*hid, SessionRig::kShortTimeout);
        images[i] = patternImage(kSize, unsigned(i + 1));
    }
    QVERIFY(images[0] != images[1]);
    for (int i = 0; i < 2; ++i) {
        threads[i]->post([&, i](DeviceSession& session) {
            ranOn[i] = QThread::currentThread();
            attached[i] = session.attach();
            NoProgress progress;
            results[i] = session.program(images[i], progress);
        });
    }
    QVERIFY(QTest::qWaitFor([&] { return threads[0]->done() && threads[1]->done(); }, 30000));

    for (int i = 0; i < 2; ++i) {
        QCOMPARE(attached[i].outcome, Outcome::Done);
        QCOMPARE(results[i].outcome, Outcome::Verified);
        QCOMPARE(results[i].bytesCompared, std::uint64_t(kSize));
        const std::vector<std::uint8_t> flash = devices[i]->flash();
        QVERIFY(std::equal(images[i].begin(), images[i].end(), flash.begin()));
        QCOMPARE(ranOn[i], &threads[i]->thread);
    }
}

void SessionThreadsTest::unplugWhileTheSessionThreadWrites_data()
{
    QTest::addColumn<int>("writesBefore");
    QTest::newRow("early") << 5;
    QTest::newRow("later") << 300;
    QTest::newRow("late") << 900;
}

void SessionThreadsTest::unplugWhileTheSessionThreadWrites()
{
    QFETCH(int, writesBefore);

    SessionRig rig;
    const std::size_t size = protocol::kMaxTransfer;
    VirtualDeviceConfig config = SessionRig::bootloader(0, std::uint32_t(size), std::uint32_t(size));
    config.keepReceived = false;
    auto device = rig.plug(config);
    HidDevice* hid = rig.reserve(*device);
    QVERIFY(hid);
    auto thread = std::make_unique<SessionThread>(*hid, 2000ms);
    DeviceSession* session = thread->session;
    // The controller's notice reaches the session through its own thread, as a front end's.
    QObject::connect(&rig.controller, &HidCtl::deviceRemoved, session,
                     [session](HidDevice* gone) {
                         if (gone == session->device())
                             session->release();
                     });
    QSignalSpy removed(&rig.controller, &HidCtl::deviceRemoved);
    std::atomic<bool> released{false};
    QObject::connect(session, &DeviceSession::released, session, [&] { released = true; });
    const std::vector<std::uint8_t> image = patternImage(size);
    OperationResult result;
    thread->post([&](DeviceSession& s) {
        if (s.attach().outcome != Outcome::Done)
            return;
        NoProgress progress;
        result = s.program(image, progress);
    });

    QVERIFY(QTest::qWaitFor([&] { return device->receivedCount() >= std::size_t(writesBefore); },
                            10000));
    // Unplugged on this thread; the controller closes the device's handle here while the
    // session's thread goes on writing to it.
    rig.backend.unplug(device);
    // The run may end on a failed write before the controller has looked at the list.
    QVERIFY(QTest::qWaitFor([&] { return thread->done() && removed.count() > 0; }, 10000));

    QCOMPARE(removed.count(), 1);
    QVERIFY2(result.outcome == Outcome::Released ||
                 (result.outcome == Outcome::WriteFailed && result.systemErrorCode() == ENODEV),
             outcomeName(result.outcome));
    QVERIFY(!hid->isOpen());
    // Listed no more, but kept for its user until released.
    QVERIFY(rig.controller.devices().empty());
    QCOMPARE(hid->info().path, device->path());
    QVERIFY(QTest::qWaitFor([&] { return released.load(); }, 5000));
    rig.controller.release(hid);
    QCOMPARE(rig.controller.deviceCount(), std::size_t(0));
}

void SessionThreadsTest::cancelFromAnotherThread()
{
    SessionRig rig;
    VirtualDeviceConfig config = SessionRig::bootloader(0, 30000, 30000);
    config.latency = 1ms;
    auto device = rig.plug(config);
    HidDevice* hid = rig.reserve(*device);
    QVERIFY(hid);
    SessionThread thread(*hid, SessionRig::kShortTimeout);
    const std::vector<std::uint8_t> image = patternImage(30000);
    OperationResult result;
    thread.post([&](DeviceSession& s) {
        if (s.attach().outcome != Outcome::Done)
            return;
        NoProgress progress;
        result = s.program(image, progress);
    });
    QVERIFY(QTest::qWaitFor([&] { return device->receivedCount() >= 20; }, 10000));

    thread.session->requestCancel();
    QVERIFY(QTest::qWaitFor([&] { return thread.done(); }, 5000));

    QCOMPARE(result.outcome, Outcome::Cancelled);
    QCOMPARE(result.stage, std::optional(Stage::Write));
    // Info, erase and the writes the result counts: nothing went out after the run stopped.
    const std::size_t sent = device->receivedCount();
    QCOMPARE(sent, 2 + std::size_t(result.bytesWritten / 60));
    QTest::qWait(50);
    QCOMPARE(device->receivedCount(), sent);
}

void SessionThreadsTest::terminateEndsAWaitAtOnce()
{
    SessionRig rig;
    auto device = rig.plug(SessionRig::bootloader(0, 1000, 1000));
    HidDevice* hid = rig.reserve(*device);
    QVERIFY(hid);
    // The product's own timeout: the run must not end by it.
    SessionThread thread(*hid, DeviceSession::kReplyTimeout);
    device->addFault(Fault{Fault::Kind::NoReply, CommandCode::CMD_Erase, 0, 0, false});
    OperationResult result;
    thread.post([&](DeviceSession& s) {
        if (s.attach().outcome != Outcome::Done)
            return;
        NoProgress progress;
        result = s.erase(progress);
    });
    QVERIFY(QTest::qWaitFor(
        [&] { return countCommand(*device, CommandCode::CMD_Erase) == 1; }, 5000));

    thread.session->terminate();
    QVERIFY(QTest::qWaitFor([&] { return thread.done(); }, 2000));

    QCOMPARE(result.outcome, Outcome::Cancelled);
    QCOMPARE(result.stage, std::optional(Stage::Erase));
}

QTEST_GUILESS_MAIN(SessionThreadsTest)
#include "test_session_threads.moc"
