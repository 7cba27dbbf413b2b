// SPDX-FileCopyrightText: 2026 ZELMORA BootLoader developers
// SPDX-License-Identifier: Apache-2.0

#include "ReportCommand.h"

#include "AuditReportOutput.h"
#include "ConsoleOutput.h"
#include "ExitCode.h"

namespace {

// Gathers the named logs in one reader, takes a single summary from it and prints that as JSON
// Lines or as text. Logs that could not be read are told on the error stream before the report.
// The same summary then decides the exit status.
void print(std::FILE* stream, const QString& text)
{
    const QByteArray bytes = outputBytes(text);
    std::fwrite(bytes.constData(), 1, std::size_t(bytes.size()), stream);
    std::fflush(stream);
}

} // namespace

int runReport(const StationOptions& options, StationStreams streams)
{
    AuditReader reader;
    for (const QString& log : options.logs)
        reader.readFile(log);
    // One choice serves both the summary and its printing, so the two agree on the clock.
    const auto hours = options.localTime ? AuditReader::Hours::Local : AuditReader::Hours::Utc;
    const AuditSummary summary = reader.summary(hours);
    for (const AuditUnreadable& file : summary.unreadable)
        print(streams.err, AuditReportOutput::unreadable(file));
    if (options.json) {
        JsonLines lines(streams.out);
        AuditReportOutput::json(lines, summary, hours);
    } else {
        print(streams.out, AuditReportOutput::text(summary, hours));
    }
    return int(summary.unreadable.empty() ? ExitCode::Ok : ExitCode::ImageRefused);
}
