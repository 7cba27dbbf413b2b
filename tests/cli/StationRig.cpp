// SPDX-FileCopyrightText: 2026 ZELMORA BootLoader developers
// SPDX-License-Identifier: Apache-2.0

#include "StationRig.h"

#include "AutoHumanOutput.h"

#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QTest>

#include <QTimer>

#include <algorithm>
#include <csignal>

MemoryStream::MemoryStream() : file_(::open_memstream(&buffer_, &size_)) {}

MemoryStream::~MemoryStream()
{
    std::fclose(file_);
    std::free(buffer_);
}

QString MemoryStream::text()
{
    std::fflush(file_);
    return QString::fromLocal8Bit(buffer_, qsizetype(size_));
}

QList<QJsonObject> StationRun::events(const QString& event) const
{
    QList<QJsonObject> found;
    for (const QJsonObject& o : json) {
        if (o.value(QStringLiteral("event")).toString() == event)
            found << o;
    }
    return found;
}

QJsonObject StationRun::result(const QString& port) const
{
    for (const QJsonObject& o : events(QStringLiteral("result")) + events(QStringLiteral("device"))) {
        if (o.value(QStringLiteral("port")).toString() == port)
            return o;
    }
    return {};
}

QJsonObject StationRun::summaryLine() const
{
    const QList<QJsonObject> found = events(QStringLiteral("summary"));
    return found.isEmpty() ? QJsonObject() : found.back();
}

StationRig::StationRig()
{
    // The controller's first look at the (empty) list happens now, as at a program's start.
    QCoreApplication::processEvents();
}

std::shared_ptr<VirtualDevice> StationRig::plug(const QString& port, const QString& serial,
                                                std::function<void(VirtualDeviceConfig&)> adjust)
{
    VirtualDeviceConfig config;
    config.port = port;
    config.serial = serial;
    config.info = {kImageStart, kMemory, kMemory};
    if (adjust)
        adjust(config);
    auto device = backend.plug(config);
    plugged[port] = device;
    QCoreApplication::processEvents();
    return device;
}

void StationRig::holdElsewhere(const QString& port)
{
    OpenResult held = backend.open(device(port)->path());
    if (auto* connection = std::get_if<std::unique_ptr<HidConnection>>(&held))
        heldElsewhere.push_back(std::move(*connection));
    else
        qWarning("cannot hold the device on %s", qPrintable(port));
}

VirtualDevice* StationRig::device(const QString& port) const
{
    const auto it = plugged.find(port);
    return it == plugged.end() ? nullptr : it->second.get();
}

QString StationRig::writeFile(const QString& name, const QByteArray& bytes)
{
    const QString file = dir.filePath(name);
    QFile f(file);
    if (!f.open(QIODevice::WriteOnly) || f.write(bytes) != bytes.size())
        qWarning("cannot write %s", qPrintable(file));
    return file;
}

ParsedCommandLine StationRig::parseLine(const QString& line) const
{
    QStringList arguments{QStringLiteral("zelmora-flash")};
    for (const QString& word : line.split(u' ', Qt::SkipEmptyParts))
        arguments << QString(word).replace(QStringLiteral("%1"), dir.path());
    return CommandLine::parse(arguments);
}

void StationRig::readJsonLines(const QString& text, StationRun& run)
{
    for (const QString& line : text.split(u'\n', Qt::SkipEmptyParts)) {
        QJsonParseError error{};
        const QJsonDocument doc = QJsonDocument::fromJson(line.toUtf8(), &error);
        if (error.error != QJsonParseError::NoError || !doc.isObject())
            run.jsonErrors << line;
        else
            run.json << doc.object();
    }
}

StationRun StationRig::run(const QString& line, const std::function<void(Station&)>& setUp)
{
    StationRun run;
    const ParsedCommandLine parsed = parseLine(line);
    if (parsed.action != ParsedCommandLine::Action::Run) {
        run.usage = parsed.text;
        return run;
    }
    MemoryStream out;
    MemoryStream err;
    MemoryStream json;
    {
        Station station(controller, parsed.options, kTimeout);
        // The folders a test machine has may hold the rule: the advice looks in the rig's.
        station.setUdevRuleFolders({dir.filePath(QStringLiteral("no-rules"))});
        HumanOutput human(parsed.options.quiet ? HumanOutput::Mode::Quiet
                                               : HumanOutput::Mode::Plain,
                          parsed.options, out.file(), err.file());
        JsonOutput jsonOutput(parsed.options, json.file());
        station.addOutput(human);
        if (parsed.options.json)
            station.addOutput(jsonOutput);
        if (setUp)
            setUp(station);
        run.code = station.run();
        run.summary = station.summary();
    }
    run.out = out.text();
    run.err = err.text();
    readJsonLines(json.text(), run);
    return run;
}

StationRun StationRig::runAuto(const QString& line,
                               const std::function<void(AutoStation&)>& setUp)
{
    StationRun run;
    const ParsedCommandLine parsed = parseLine(line);
    if (parsed.action != ParsedCommandLine::Action::Run) {
        run.usage = parsed.text;
        return run;
    }
    MemoryStream err;
    MemoryStream json;
    {
        AutoStation station(controller, parsed.options, kTimeout);
        station.setUdevRuleFolders({dir.filePath(QStringLiteral("no-rules"))});
        AutoHumanOutput human(parsed.options.quiet ? HumanOutput::Mode::Quiet
                                                   : HumanOutput::Mode::Plain,
                              parsed.options, err.file());
        JsonOutput jsonOutput(parsed.options, json.file());
        station.addOutput(human);
        station.addOutput(jsonOutput);
        if (setUp)
            setUp(station);
        bool overran = false;
        QTimer limit;
        limit.setSingleShot(true);
        QObject::connect(&limit, &QTimer::timeout, &station, [&] {
            overran = true;
            station.interrupt(SIGTERM);
        });
        limit.start(kAutoLimit);
        run.code = station.run();
        run.summary = station.summary();
        if (overran)
            run.usage = QStringLiteral("automatic mode ran on until stopped by the rig");
    }
    run.err = err.text();
    readJsonLines(json.text(), run);
    return run;
}

PlugSchedule& PlugSchedule::plug(const QString& port, const QString& serial,
                                 std::function<void(VirtualDeviceConfig&)> adjust)
{
    return act([=](StationRig& rig) {
        VirtualDeviceConfig config;
        config.port = port;
        config.serial = serial;
        config.info = {StationRig::kImageStart, StationRig::kMemory, StationRig::kMemory};
        if (adjust)
            adjust(config);
        rig.plugged[port] = rig.backend.plug(config);
    });
}

PlugSchedule& PlugSchedule::unplug(const QString& port)
{
    return act([=](StationRig& rig) { rig.backend.unplug(*rig.device(port)); });
}

PlugSchedule& PlugSchedule::replug(const QString& port)
{
    return act([=](StationRig& rig) { rig.backend.replug(*rig.device(port)); });
}

PlugSchedule& PlugSchedule::replugOnSameNode(const QString& port)
{
    return act([=](StationRig& rig) { rig.backend.replugOnSameNode(*rig.device(port)); });
}

PlugSchedule& PlugSchedule::change()
{
    return act([](StationRig& rig) { emit rig.backend.devicesChanged(); });
}

PlugSchedule& PlugSchedule::act(std::function<void(StationRig&)> action)
{
    steps_.push_back({[this, action] { action(rig_); }, {}, {}});
    return *this;
}

PlugSchedule& PlugSchedule::signal(int signalNumber)
{
    steps_.push_back({[this, signalNumber] { station_.interrupt(signalNumber); }, {}, {}});
    return *this;
}

PlugSchedule& PlugSchedule::results(int count)
{
    steps_.push_back({{}, [this, count] { return results_ >= count; }, {}});
    return *this;
}

PlugSchedule& PlugSchedule::atStage(const QString& port, Stage stage)
{
    steps_.push_back({{}, [this, port, stage] { return reached_.count({port, stage}) > 0; }, {}});
    return *this;
}

PlugSchedule& PlugSchedule::pause(std::chrono::milliseconds time)
{
    steps_.push_back({{}, {}, time});
    return *this;
}

void PlugSchedule::progressed(const DeviceLabel& unit, Stage stage, std::uint64_t)
{
    if (reached_.insert({unit.port, stage}).second)
        advance();
}

void PlugSchedule::deviceFinished(const DeviceOutcome&)
{
    ++results_;
    advance();
}

void PlugSchedule::advance()
{
    // An action may make the station report at once; the steps go on from here only.
    if (advancing_)
        return;
    advancing_ = true;
    while (!done()) {
        Step& step = steps_[next_];
        if (step.ready && !step.ready())
            break;
        ++next_;
        if (step.action)
            step.action();
        if (step.pause.count() > 0) {
            QTimer::singleShot(step.pause, &station_, [this] { advance(); });
            break;
        }
    }
    advancing_ = false;
}

QByteArray patternImage(std::size_t size, unsigned seed)
{
    QByteArray bytes(qsizetype(size), Qt::Uninitialized);
    unsigned x = seed * 2654435761u + 1;
    for (qsizetype i = 0; i < bytes.size(); ++i) {
        x = x * 1103515245u + 12345u;
        bytes[i] = char(x >> 16);
    }
    return bytes;
}

int reportsWith(const VirtualDevice& device, protocol::CommandCode command)
{
    const auto reports = device.received();
    return int(std::count_if(reports.begin(), reports.end(), [&](const protocol::Report& r) {
        return r[protocol::out::Command] == std::uint8_t(command);
    }));
}

bool onlyReports(const VirtualDevice& device, std::initializer_list<protocol::CommandCode> allowed)
{
    for (const protocol::Report& r : device.received()) {
        if (std::none_of(allowed.begin(), allowed.end(), [&](protocol::CommandCode c) {
                return r[protocol::out::Command] == std::uint8_t(c);
            }))
            return false;
    }
    return true;
}
