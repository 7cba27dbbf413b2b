// SPDX-FileCopyrightText: 2026 ZELMORA BootLoader developers
// SPDX-License-Identifier: Apache-2.0

// The Windows HID backend without a device: our programs' lock on a device path between two
// processes and within one, the connection's reader thread and ready handle over an
// overlapped pipe standing in for a device, and the probe's list and notices on a system
// without HID devices.

#include "HidDeviceLock.h"
#include "ReadyNotifier.h"
#include "WindowsHidBackend.h"
#include "WindowsHidConnection.h"

#include <QProcess>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTest>

#include <thread>

#include <windows.h>

namespace {

const QString kProbe = QStringLiteral(WINHID_PROBE);
const QString kVirtualPath =
    QStringLiteral("\\\\?\\hid#vid_1209&pid_0001#test#{4d1e55b2-f16f-11cf-88cb-001111000030}");

struct ProbeRun
{
    int exitCode = -1;
    QString output;
};

ProbeRun probe(const QStringList& arguments, int timeoutMs = 30000)
{
    QProcess process;
    process.start(kProbe, arguments);
    ProbeRun run;
    if (!process.waitForFinished(timeoutMs))
        return run;
    run.exitCode = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    run.output = QString::fromUtf8(process.readAllStandardOutput());
    return run;
}

bool signalled(std::intptr_t handle)
{
    return WaitForSingleObject(reinterpret_cast<HANDLE>(handle), 0) == WAIT_OBJECT_0;
}

// Two ends of an overlapped message pipe: one given to a connection as if it were a device,
// one for the test to play the device with. Each message is one report.
struct PipeDevice
{
    HANDLE deviceEnd = INVALID_HANDLE_VALUE;
    HANDLE testEnd = INVALID_HANDLE_VALUE;

    PipeDevice()
    {
        const std::wstring name = QStringLiteral("\\\\.\\pipe\\zelmora-test-%1-%2")
                                      .arg(GetCurrentProcessId())
                                      .arg(quintptr(this))
                                      .toStdWString();
        deviceEnd = CreateNamedPipeW(
            name.c_str(), PIPE_ACCESS_DUPLEX | FILE_FLAG_OVERLAPPED | FILE_FLAG_FIRST_PIPE_INSTANCE,
            PIPE_TYPE_MESSAGE | PIPE_READMODE_MESSAGE | PIPE_WAIT, 1, 4096, 4096, 0, nullptr);
        testEnd = CreateFileW(name.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                              0, nullptr);
        if (testEnd != INVALID_HANDLE_VALUE) {
            DWORD mode = PIPE_READMODE_MESSAGE;
            SetNamedPipeHandleState(testEnd, &mode, nullptr, nullptr);
        }
    }
    ~PipeDevice() { unplug(); }
    bool ok() const { return deviceEnd != INVALID_HANDLE_VALUE && testEnd != INVALID_HANDLE_VALUE; }

    bool send(const std::vector<std::uint8_t>& report)
    {
        DWORD written = 0;
        return WriteFile(testEnd, report.data(), DWORD(report.size()), &written, nullptr) &&
               written == report.size();
    }
    std::vector<std::uint8_t> receive()
    {
        std::vector<std::uint8_t> report(4096);
        DWORD got = 0;
        if (!ReadFile(testEnd, report.data(), DWORD(report.size()), &got, nullptr))
            return {};
        report.resize(got);
        return report;
    }
    void unplug()
    {
        if (testEnd != INVALID_HANDLE_VALUE)
            CloseHandle(testEnd);
        testEnd = INVALID_HANDLE_VALUE;
    }
};

std::vector<std::uint8_t> pattern(std::size_t size, std::uint8_t first)
{
    std::vector<std::uint8_t> bytes(size);
    for (std::size_t i = 0; i < size; ++i)
        bytes[i] = std::uint8_t(first + i);
    return bytes;
}

} // namespace

class TestWindowsHid : public QObject
{
    Q_OBJECT
private slots:
    void lockIsOneHolderPerDevicePath()
    {
        auto [first, held] = HidDeviceLock::take(kVirtualPath);
        QCOMPARE(first, HidDeviceLock::Outcome::Taken);
        // In the same program and on the same thread too: a second open is another user.
        QCOMPARE(HidDeviceLock::take(kVirtualPath).first, HidDeviceLock::Outcome::Held);
        // Windows spells the same path in either case.
        QCOMPARE(HidDeviceLock::take(kVirtualPath.toUpper()).first, HidDeviceLock::Outcome::Held);
        QCOMPARE(HidDeviceLock::take(kVirtualPath + u'x').first, HidDeviceLock::Outcome::Taken);
        // Let go from another thread, as a device closed on unplug is.
        std::thread([lock = std::move(held)]() mutable { auto gone = std::move(lock); }).join();
        QCOMPARE(HidDeviceLock::take(kVirtualPath).first, HidDeviceLock::Outcome::Taken);
    }

    void lockHoldsBetweenProcessesAndGoesWithADeadOne()
    {
        QProcess holder;
        holder.start(kProbe, {QStringLiteral("lock"), kVirtualPath, QStringLiteral("60000")});
        QVERIFY(holder.waitForReadyRead(30000));
        QCOMPARE(QString::fromUtf8(holder.readLine()).trimmed(), QStringLiteral("taken"));

        const ProbeRun second = probe({QStringLiteral("lock"), kVirtualPath, QStringLiteral("0")});
        QCOMPARE(second.exitCode, 7);
        QCOMPARE(second.output.trimmed(), QStringLiteral("held by another"));
        // This program is refused as well: its lock is the same.
        QCOMPARE(HidDeviceLock::take(kVirtualPath).first, HidDeviceLock::Outcome::Held);

        // A program that dies lets go: the system closes its handles.
        holder.kill();
        QVERIFY(holder.waitForFinished(30000));
        const ProbeRun third = probe({QStringLiteral("lock"), kVirtualPath, QStringLiteral("0")});
        QCOMPARE(third.exitCode, 0);
        QCOMPARE(third.output.trimmed(), QStringLiteral("taken"));
    }

    void connectionIsReadyExactlyWhileAReportWaitsOrTheDeviceHasGone()
    {
        PipeDevice pipe;
        QVERIFY(pipe.ok());
        WindowsHidConnection connection(pipe.deviceEnd, ReportLengths{65, 65}, std::nullopt);
        pipe.deviceEnd = INVALID_HANDLE_VALUE; // the connection's now
        const std::intptr_t ready = connection.readyHandle().native;
        QVERIFY(!signalled(ready));

        std::vector<std::uint8_t> buffer(65, 0xEE);
        QCOMPARE(connection.read(buffer).size, 0u);
        QVERIFY(pipe.send(pattern(65, 0x00)));
        QVERIFY(pipe.send(pattern(65, 0x40)));
        QTRY_VERIFY(signalled(ready));
        ReadResult r = connection.read(buffer);
        QVERIFY(!r.gone());
        QCOMPARE(r.size, 65u);
        QCOMPARE(buffer, pattern(65, 0x00));
        // The second still waits: still ready.
        QVERIFY(signalled(ready));
        r = connection.read(buffer);
        QCOMPARE(r.size, 65u);
        QCOMPARE(buffer, pattern(65, 0x40));
        QVERIFY(!signalled(ready));

        // Writes go out whole, at the output report's length.
        QVERIFY(!connection.write(pattern(10, 0x01)).has_value());
        std::vector<std::uint8_t> expected = pattern(10, 0x01);
        expected.resize(65, 0);
        QCOMPARE(pipe.receive(), expected);

        // A device that goes stays ready, and every read says it has gone.
        pipe.unplug();
        QTRY_VERIFY(signalled(ready));
        QVERIFY(connection.read(buffer).gone());
        QVERIFY(signalled(ready));
        QVERIFY(connection.read(buffer).gone());
    }

    void notifierActivatesWhileReady()
    {
        PipeDevice pipe;
        QVERIFY(pipe.ok());
        WindowsHidConnection connection(pipe.deviceEnd, ReportLengths{65, 65}, std::nullopt);
        pipe.deviceEnd = INVALID_HANDLE_VALUE;
        ReadyNotifier notifier(connection.readyHandle());
        int reports = 0;
        std::vector<std::uint8_t> buffer(65);
        QObject::connect(&notifier, &ReadyNotifier::activated, [&] {
            // One read per activation: what is left keeps it ready, as under poll.
            if (connection.read(buffer).size > 0)
                ++reports;
        });
        for (std::uint8_t i = 0; i < 5; ++i)
            QVERIFY(pipe.send(pattern(65, i)));
        QTRY_COMPARE(reports, 5);
        QTest::qWait(50);
        QCOMPARE(reports, 5);
    }

    void closingEndsTheReaderWhileAReadWaits()
    {
        PipeDevice pipe;
        QVERIFY(pipe.ok());
        {
            WindowsHidConnection connection(pipe.deviceEnd, ReportLengths{65, 65}, std::nullopt);
            pipe.deviceEnd = INVALID_HANDLE_VALUE;
            QTest::qWait(20); // the read is pending
        }
        // Nothing hangs, and the other end sees the handle closed.
        QVERIFY(!pipe.send(pattern(65, 0)));
    }

    void openingAPathWithNoDeviceSaysSo()
    {
        WindowsHidBackend backend;
        const OpenResult result = backend.open(kVirtualPath);
        const auto* error = std::get_if<SystemError>(&result);
        QVERIFY(error);
        QCOMPARE(error->action, SystemError::Action::Open);
        QVERIFY2(error->code == ENOENT || error->code == ENODEV,
                 qPrintable(QString::number(error->code)));
    }

    void probeListsAndWatches()
    {
        // Whatever the system has (none under a plain Wine prefix): each entry has its path
        // line and the count closes the list.
        const ProbeRun list = probe({QStringLiteral("list")});
        QCOMPARE(list.exitCode, 0);
        const QStringList lines = list.output.trimmed().split(u'\n');
        const int entries =
            int(lines.filter(QRegularExpression(QStringLiteral("^\\S"))).size()) - 1;
        QCOMPARE(lines.last().trimmed(), QStringLiteral("%1 HID interface(s)").arg(entries));

        WindowsHidBackend backend;
        QVERIFY(backend.watchesDevices());
        const ProbeRun watch = probe({QStringLiteral("watch"), QStringLiteral("100")});
        QCOMPARE(watch.exitCode, 0);
        QCOMPARE(watch.output.trimmed(), QStringLiteral("watching device-change notices"));
    }
};

QTEST_GUILESS_MAIN(TestWindowsHid)
#include "test_windows_hid.moc"
