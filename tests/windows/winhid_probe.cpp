// SPDX-FileCopyrightText: 2026 ZELMORA BootLoader developers
// SPDX-License-Identifier: Apache-2.0

// winhid_probe: the Windows HID backend on its own, on a device picked by its path, for a
// machine (or a Wine prefix) with real devices and for the tests without any:
//
//   winhid_probe list                 every HID interface: path, ids, strings, port, appearance
//   winhid_probe lock PATH MS         takes our programs' lock on PATH (no device needed) and
//                                     holds it MS milliseconds; exit 7 when another holds it
//   winhid_probe open PATH MS         opens PATH shared as the programs do, prints its report
//                                     lengths and every input report, and ends when the device
//                                     goes (exit 3) or after MS; exit 7 when it is in use
//   winhid_probe run PATH IMAGE       attaches to the bootloader at PATH and runs the whole
//                                     protocol with IMAGE (erase, write, verify, read-out),
//                                     comparing the memory read back with the image
//   winhid_probe watch MS             prints the list on every device-change notice for MS
//
// Exit 0 when the step did what it says, 1 on a usage or system error.

#include "DeviceSession.h"
#include "HidDevice.h"
#include "HidDeviceLock.h"
#include "HidInterfaceList.h"
#include "ReadyNotifier.h"
#include "WindowsHidBackend.h"

#include <QCoreApplication>
#include <QFile>
#include <QTimer>

#include <cstdio>
#include <memory>

namespace {

constexpr int kInUse = 7;
constexpr int kGone = 3;

void say(const QString& line)
{
    std::fputs(line.toUtf8().constData(), stdout);
    std::fputc('\n', stdout);
    std::fflush(stdout);
}

QString hex(std::uint16_t value)
{
    return QStringLiteral("%1").arg(value, 4, 16, QChar(u'0'));
}

void printList()
{
    const std::vector<winhid::HidInterface> list = winhid::listHidInterfaces();
    for (const winhid::HidInterface& entry : list) {
        const HidDeviceInfo& d = entry.info;
        say(QStringLiteral("%1\n  ids %2 manufacturer \"%3\" product \"%4\" serial \"%5\"\n"
                           "  port \"%6\" appearance %7")
                .arg(d.path,
                     entry.idsKnown ? hex(entry.vendorId) + u':' + hex(entry.productId)
                                    : QStringLiteral("unknown"),
                     d.manufacturer, d.product, d.serial, d.port)
                .arg(d.appearance));
    }
    say(QStringLiteral("%1 HID interface(s)").arg(list.size()));
}

int lockFor(const QString& path, int ms)
{
    auto [outcome, lock] = HidDeviceLock::take(path);
    switch (outcome) {
    case HidDeviceLock::Outcome::Held:
        say(QStringLiteral("held by another"));
        return kInUse;
    case HidDeviceLock::Outcome::Unavailable:
        say(QStringLiteral("no lock to take"));
        return 1;
    case HidDeviceLock::Outcome::Taken:
        break;
    }
    say(QStringLiteral("taken"));
    QTimer::singleShot(ms, qApp, &QCoreApplication::quit);
    QCoreApplication::exec();
    return 0;
}

int openFor(WindowsHidBackend& backend, const QString& path, int ms)
{
    OpenResult opened = backend.open(path);
    if (const auto* error = std::get_if<SystemError>(&opened)) {
        say(QStringLiteral("cannot open: %1 (%2)%3")
                .arg(systemErrorText(error->code))
                .arg(error->code)
                .arg(error->inUse() ? QStringLiteral(", in use") : QString()));
        return error->inUse() ? kInUse : 1;
    }
    const std::unique_ptr<HidConnection> connection =
        std::move(std::get<std::unique_ptr<HidConnection>>(opened));
    const ReportLengths lengths = connection->reportLengths();
    say(QStringLiteral("open: input %1 bytes, output %2 bytes")
            .arg(lengths.input)
            .arg(lengths.output));
    int status = 0;
    std::vector<std::uint8_t> buffer(std::max<std::size_t>(lengths.input, 1));
    ReadyNotifier ready(connection->readyHandle());
    QObject::connect(&ready, &ReadyNotifier::activated, [&] {
        const ReadResult r = connection->read(buffer);
        if (r.gone()) {
            say(QStringLiteral("gone: %1").arg(systemErrorText(r.error->code)));
            ready.setEnabled(false);
            status = kGone;
            QCoreApplication::quit();
        } else if (r.size > 0) {
            say(QStringLiteral("report: %1")
                    .arg(QString::fromLatin1(
                        QByteArray(reinterpret_cast<const char*>(buffer.data()), qsizetype(r.size))
                            .toHex(' '))));
        }
    });
    QTimer::singleShot(ms, qApp, &QCoreApplication::quit);
    QCoreApplication::exec();
    return status;
}

QString outcomeWords(const OperationResult& r)
{
    return r.succeeded() ? QStringLiteral("done")
                         : QStringLiteral("failed (outcome %1, error %2)")
                               .arg(int(r.outcome))
                               .arg(r.systemErrorCode());
}

int runProtocol(WindowsHidBackend& backend, const QString& path, const QString& imagePath)
{
    QFile file(imagePath);
    if (!file.open(QIODevice::ReadOnly)) {
        say(QStringLiteral("cannot read %1").arg(imagePath));
        return 1;
    }
    const QByteArray bytes = file.readAll();
    const std::vector<std::uint8_t> image(bytes.begin(), bytes.end());

    HidDevice device(backend, HidDeviceInfo{path, {}, {}, {}, {}, 0});
    DeviceSession session(device);
    const OperationResult attached = session.attach();
    say(QStringLiteral("attach: %1").arg(outcomeWords(attached)));
    if (!attached.succeeded())
        return attached.systemError && attached.systemError->inUse() ? kInUse : 1;
    const protocol::InfoValues values = session.values();
    say(QStringLiteral("values: image start %1, read length %2, verify end %3")
            .arg(values.ImageStart)
            .arg(values.ReadLength)
            .arg(values.VerifyEnd));

    NoProgress quiet;
    const OperationResult erased = session.erase(quiet);
    say(QStringLiteral("erase: %1").arg(outcomeWords(erased)));
    const OperationResult written = session.program(image, quiet);
    say(QStringLiteral("write: %1, %2 bytes").arg(outcomeWords(written)).arg(written.bytesWritten));
    const OperationResult verified = session.verify(image, quiet);
    say(QStringLiteral("verify: %1, %2 bytes compared, %3 differ")
            .arg(outcomeWords(verified))
            .arg(verified.bytesCompared)
            .arg(verified.differingBytes));
    const OperationResult read = session.readOut(quiet);
    std::size_t differing = 0;
    const std::size_t from = values.ImageStart;
    const std::size_t to = std::min(read.data.size(), image.size());
    for (std::size_t i = from; i < to; ++i)
        differing += read.data[i] != image[i];
    say(QStringLiteral("read-out: %1, %2 bytes, %3 of the image's bytes differ")
            .arg(outcomeWords(read))
            .arg(read.data.size())
            .arg(differing));
    session.release();
    const bool whole = erased.succeeded() && written.succeeded() && verified.succeeded() &&
                       verified.differingBytes == 0 && read.succeeded() && differing == 0;
    say(whole ? QStringLiteral("protocol: memory matches the image")
              : QStringLiteral("protocol: FAILED"));
    return whole ? 0 : 1;
}

int watchFor(WindowsHidBackend& backend, int ms)
{
    say(backend.watchesDevices() ? QStringLiteral("watching device-change notices")
                                 : QStringLiteral("no device-change notices on this system"));
    QObject::connect(&backend, &HidBackend::devicesChanged, [&backend] {
        const std::vector<HidDeviceInfo> list = backend.enumerate();
        say(QStringLiteral("notice: %1 HID interface(s)").arg(list.size()));
        for (const HidDeviceInfo& d : list)
            say(QStringLiteral("  %1 serial \"%2\" port \"%3\"").arg(d.path, d.serial, d.port));
    });
    QTimer::singleShot(ms, qApp, &QCoreApplication::quit);
    QCoreApplication::exec();
    return 0;
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication application(argc, argv);
    const QStringList args = QCoreApplication::arguments().mid(1);
    const QString command = args.value(0);
    const auto number = [&](int index) { return args.value(index).toInt(); };
    WindowsHidBackend backend;
    if (command == QLatin1String("list") && args.size() == 1) {
        printList();
        return 0;
    }
    if (command == QLatin1String("lock") && args.size() == 3)
        return lockFor(args[1], number(2));
    if (command == QLatin1String("open") && args.size() == 3)
        return openFor(backend, args[1], number(2));
    if (command == QLatin1String("run") && args.size() == 3)
        return runProtocol(backend, args[1], args[2]);
    if (command == QLatin1String("watch") && args.size() == 2)
        return watchFor(backend, number(1));
    std::fputs("usage: winhid_probe list | lock PATH MS | open PATH MS | run PATH IMAGE | "
               "watch MS\n",
               stderr);
    return 1;
}
