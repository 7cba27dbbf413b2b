// SPDX-FileCopyrightText: 2026 ZELMORA BootLoader developers
// SPDX-License-Identifier: Apache-2.0

// zelmora-flash-sim: the station's program over the virtual bootloader instead of the
// system's HID devices, so that tests can run the whole process (exit status, signals, what
// goes to which stream). Test-only: built with the tests, never installed, and it has no
// way to reach a real device.
//
//   zelmora-flash-sim [--sim-device DEVICE]... [--sim-timeout MS] [--sim-dump DIR] ARGUMENTS...
//
// ARGUMENTS are zelmora-flash's own. DEVICE is a comma-separated list of key=value:
//   serial, port, latency-us, image-start, read-length, verify-end, open-error (errno),
//   plug-after-ms (plugged in that long after the start), unplug-after-ms and
//   replug-after-ms (unplugged, and plugged into its port again under a new node, that long
//   after the start; with plug-after-ms, after the plug), memory (a file the memory starts
//   with), fault=KIND:COMMAND:SKIP[:VALUE] (KIND noreply|unplug|writefail|corrupt, COMMAND
//   info|erase|write|read).
// --sim-dump DIR: at the end each device's memory goes to DIR/<port>.bin.
// --sim-signal-at-end SIGNAL (a number): raised once the station is done, as if it came just
// after the summary was written.

#include "StationMain.h"
#include "Translations.h"
#include "VirtualHidBackend.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QTimer>

#include <csignal>
#include <cstdio>
#include <map>

namespace {

const QString kDevice = QStringLiteral("--sim-device");
const QString kTimeout = QStringLiteral("--sim-timeout");
const QString kDump = QStringLiteral("--sim-dump");
const QString kSignalAtEnd = QStringLiteral("--sim-signal-at-end");

[[noreturn]] void bad(const QString& what)
{
    std::fprintf(stderr, "zelmora-flash-sim: %s\n", qPrintable(what));
    std::exit(99);
}

protocol::CommandCode command(const QString& name)
{
    static const std::map<QString, protocol::CommandCode> codes{
        {"info", protocol::CommandCode::CMD_Info},
        {"erase", protocol::CommandCode::CMD_Erase},
        {"write", protocol::CommandCode::CMD_Write},
        {"read", protocol::CommandCode::CMD_Read}};
    const auto it = codes.find(name);
    if (it == codes.end())
        bad(QStringLiteral("unknown command ") + name);
    return it->second;
}

Fault fault(const QString& text)
{
    static const std::map<QString, Fault::Kind> kinds{{"noreply", Fault::Kind::NoReply},
                                                      {"unplug", Fault::Kind::Unplug},
                                                      {"writefail", Fault::Kind::WriteFailure},
                                                      {"corrupt", Fault::Kind::CorruptData}};
    const QStringList parts = text.split(u':');
    if (parts.size() < 3 || !kinds.count(parts[0]))
        bad(QStringLiteral("bad fault ") + text);
    Fault f;
    f.kind = kinds.at(parts[0]);
    f.command = command(parts[1]);
    f.skip = parts[2].toInt();
    f.value = parts.value(3).toInt();
    return f;
}

struct Plug
{
    VirtualDeviceConfig config;
    std::vector<Fault> faults;
    QByteArray memory;
    int afterMs = -1;
    int unplugAfterMs = -1;
    int replugAfterMs = -1;
};

Plug plugFrom(const QString& text)
{
    Plug plug;
    VirtualDeviceConfig& c = plug.config;
    for (const QString& item : text.split(u',', Qt::SkipEmptyParts)) {
        const QString key = item.section(u'=', 0, 0);
        const QString value = item.section(u'=', 1);
        if (key == "serial")
            c.serial = value;
        else if (key == "port")
            c.port = value;
        else if (key == "latency-us")
            c.latency = std::chrono::microseconds(value.toLongLong());
        else if (key == "image-start")
            c.info.ImageStart = value.toUInt();
        else if (key == "read-length")
            c.info.ReadLength = value.toUInt();
        else if (key == "verify-end")
            c.info.VerifyEnd = value.toUInt();
        else if (key == "open-error")
            c.openError = value.toInt();
        else if (key == "plug-after-ms")
            plug.afterMs = value.toInt();
        else if (key == "unplug-after-ms")
            plug.unplugAfterMs = value.toInt();
        else if (key == "replug-after-ms")
            plug.replugAfterMs = value.toInt();
        else if (key == "fault")
            plug.faults.push_back(fault(value));
        else if (key == "memory") {
            QFile f(value);
            if (!f.open(QIODevice::ReadOnly))
                bad(QStringLiteral("cannot read ") + value);
            plug.memory = f.readAll();
        } else
            bad(QStringLiteral("unknown key ") + key);
    }
    c.keepReceived = false;
    return plug;
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication application(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("zelmora-flash"));
    installTranslations(application, {QStringLiteral(ZELMORA_FLASH_QM_DIR)});

    QStringList arguments = QCoreApplication::arguments();
    QStringList station{arguments.takeFirst()};
    std::vector<Plug> plugs;
    std::chrono::milliseconds timeout{5000};
    QString dump;
    int signalAtEnd = 0;
    while (!arguments.isEmpty() && arguments.front().startsWith(QStringLiteral("--sim-"))) {
        const QString option = arguments.takeFirst();
        if (arguments.isEmpty())
            bad(option + QStringLiteral(" needs a value"));
        const QString value = arguments.takeFirst();
        if (option == kDevice)
            plugs.push_back(plugFrom(value));
        else if (option == kTimeout)
            timeout = std::chrono::milliseconds(value.toInt());
        else if (option == kDump)
            dump = value;
        else if (option == kSignalAtEnd)
            signalAtEnd = value.toInt();
        else
            bad(QStringLiteral("unknown option ") + option);
    }
    station += arguments;

    VirtualHidBackend backend;
    std::vector<std::shared_ptr<VirtualDevice>> devices;
    for (const Plug& plug : plugs) {
        auto plugIn = [&backend, &devices, plug] {
            auto device = backend.plug(plug.config);
            for (const Fault& f : plug.faults)
                device->addFault(f);
            if (!plug.memory.isEmpty()) {
                std::vector<std::uint8_t> flash = device->flash();
                std::copy_n(plug.memory.begin(), std::min<qsizetype>(plug.memory.size(), qsizetype(flash.size())),
                            flash.begin());
                device->setFlash(flash);
            }
            devices.push_back(device);
            const int pluggedAt = std::max(plug.afterMs, 0);
            VirtualHidBackend* b = &backend;
            if (plug.unplugAfterMs >= 0)
                QTimer::singleShot(std::max(plug.unplugAfterMs - pluggedAt, 0), b,
                                   [b, device] { b->unplug(*device); });
            if (plug.replugAfterMs >= 0)
                QTimer::singleShot(std::max(plug.replugAfterMs - pluggedAt, 0), b,
                                   [b, device] { b->replug(*device); });
        };
        if (plug.afterMs >= 0)
            QTimer::singleShot(plug.afterMs, &backend, plugIn);
        else
            plugIn();
    }
    const int status = stationMain(station, backend, timeout);
    if (signalAtEnd)
        ::raise(signalAtEnd);
    if (!dump.isEmpty()) {
        for (const auto& device : devices) {
            QFile f(QDir(dump).filePath(device->config().port + QStringLiteral(".bin")));
            const std::vector<std::uint8_t> flash = device->flash();
            if (f.open(QIODevice::WriteOnly))
                f.write(reinterpret_cast<const char*>(flash.data()), qsizetype(flash.size()));
        }
    }
    return status;
}
