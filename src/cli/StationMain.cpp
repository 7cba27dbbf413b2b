// SPDX-FileCopyrightText: 2026 ZELMORA BootLoader developers
// SPDX-License-Identifier: Apache-2.0

#include "StationMain.h"

#include "AutoHumanOutput.h"
#include "AutoStation.h"
#include "CommandLine.h"
#include "ConsoleOutput.h"
#include "HidCtl.h"
#include "HumanOutput.h"
#include "JsonOutput.h"
#include "ReportCommand.h"
#include "SignalWatcher.h"
#include "Station.h"

#include "DeviceSelector.h"

#include <set>

namespace {

// The serials or ports of the bootloaders the system lists, each once, one a line. Nothing
// is opened or sent: a shell's Tab must not wait on a device that does not answer.
void printCompletions(const QString& what, HidBackend& backend, std::FILE* out)
{
    const DeviceSelector bootloader;
    std::set<QString> values;
    for (const HidDeviceInfo& info : backend.enumerate()) {
        const QString value = what == QLatin1String("port") ? info.port : info.serial;
        if (bootloader.isBootloader(info) && !value.isEmpty())
            values.insert(value);
    }
    for (const QString& value : values) {
        const QByteArray line = outputBytes(value) + '\n';
        std::fwrite(line.constData(), 1, std::size_t(line.size()), out);
    }
    std::fflush(out);
}

} // namespace

int stationMain(const QStringList& arguments, HidBackend& backend,
                std::chrono::milliseconds replyTimeout, StationStreams streams)
{
    prepareOutputStreams();
    const ParsedCommandLine parsed = CommandLine::parse(arguments);
    auto print = [](std::FILE* stream, const QString& text) {
        const QByteArray bytes = outputBytes(text);
        std::fwrite(bytes.constData(), 1, std::size_t(bytes.size()), stream);
        std::fflush(stream);
    };
    switch (parsed.action) {
    case ParsedCommandLine::Action::Help:
    case ParsedCommandLine::Action::Version:
        print(streams.out, parsed.text);
        return int(ExitCode::Ok);
    case ParsedCommandLine::Action::UsageError:
        print(streams.err, parsed.text);
        if (parsed.options.json) {
            // With --json every end has its summary line, a refused command line too.
            RunSummary summary;
            summary.code = ExitCode::Usage;
            RunProblem problem;
            problem.kind = RunProblem::Kind::Usage;
            problem.code = ExitCode::Usage;
            problem.message = parsed.message;
            summary.problem = problem;
            JsonOutput(parsed.options, streams.out).finished(summary);
        }
        return int(ExitCode::Usage);
    case ParsedCommandLine::Action::Complete:
        printCompletions(parsed.complete, backend, streams.out);
        return int(ExitCode::Ok);
    case ParsedCommandLine::Action::Run:
        break;
    }
    const StationOptions& options = parsed.options;
    if (options.command == Command::Report)
        return runReport(options, streams);

    keepRunningWhenReaderGoes();
    // Before any thread starts, so that no report is ever cut into by a handler.
    SignalWatcher signalWatcher;
    HidCtl controller(backend);
    const HumanOutput::Mode mode = options.quiet                   ? HumanOutput::Mode::Quiet
                                   : drawsLiveLines(streams.err)     ? HumanOutput::Mode::Live
                                                                     : HumanOutput::Mode::Plain;
    std::optional<JsonOutput> json;
    if (options.json)
        json.emplace(options, streams.out);
    if (options.autoMode) {
        AutoStation station(controller, options, replyTimeout);
        AutoHumanOutput human(mode, options, streams.err);
        station.addOutput(human);
        if (json)
            station.addOutput(*json);
        QObject::connect(&signalWatcher, &SignalWatcher::signalled, &station,
                         &AutoStation::interrupt);
        return int(station.run());
    }

    Station station(controller, options, replyTimeout);
    HumanOutput human(mode, options, streams.out, streams.err);
    // With --json standard output carries JSON only; the list's table moves aside.
    station.addOutput(human);
    if (json)
        station.addOutput(*json);
    QObject::connect(&signalWatcher, &SignalWatcher::signalled, &station, &Station::interrupt);
    const ExitCode code = station.run();
    // The summary has been told; the exit status is now its code, whatever arrives.
    signalWatcher.ignoreFromNowOn();
    return int(code);
}
