// SPDX-FileCopyrightText: 2026 ZELMORA BootLoader developers
// SPDX-License-Identifier: Apache-2.0

#include "JsonOutput.h"

#include "DeviceIdentity.h"
#include "StableNames.h"
#include "UnitOutcome.h"

#include <QJsonArray>

#include <csignal>

namespace {

// Turns the events of a run into JSON objects and passes each to lines_, which writes it as one
// line. Nearly all of them start from deviceObject, so a reader can match the lines of one device
// by the same keys. resultObject builds the full account of a device, used when it finishes and,
// in automatic mode, for each attempt that is retried. finished() closes the stream of events with
// a "summary" line, which holds either totals or a short list of devices.
QJsonObject valuesObject(const protocol::InfoValues& v)
{
    // The casts are needed because QJsonValue has no constructor for unsigned integers; qint64
    // holds every 32-bit value unchanged.
    return {{QStringLiteral("image_start"), qint64(v.ImageStart)},
            {QStringLiteral("read_length"), qint64(v.ReadLength)},
            {QStringLiteral("verify_end"), qint64(v.VerifyEnd)}};
}

// Every kind needs its own word here, as scripts tell problems apart by it; a kind without a case
// would give an empty reason.
QString problemReason(RunProblem::Kind kind)
{
    switch (kind) {
    case RunProblem::Kind::Image:
        return QStringLiteral("image");
    case RunProblem::Kind::NoDevice:
        return QStringLiteral("no_device");
    case RunProblem::Kind::SeveralDevices:
        return QStringLiteral("several_devices");
    case RunProblem::Kind::DeviceMissing:
        return QStringLiteral("device_missing");
    case RunProblem::Kind::AmbiguousSerial:
        return QStringLiteral("ambiguous_serial");
    case RunProblem::Kind::TooFewDevices:
        return QStringLiteral("too_few_devices");
    case RunProblem::Kind::FileExists:
        return QStringLiteral("file_exists");
    case RunProblem::Kind::FileNamesCollide:
        return QStringLiteral("file_names_collide");
    case RunProblem::Kind::Interrupted:
        return QStringLiteral("interrupted");
    case RunProblem::Kind::FileNotWritable:
        return QStringLiteral("file_not_writable");
    case RunProblem::Kind::Usage:
        return QStringLiteral("usage");
    case RunProblem::Kind::ImageSha256:
        return QStringLiteral("image_sha256");
    case RunProblem::Kind::AuditLog:
        return QStringLiteral("audit_log");
    }
    return {};
}

// Anything but SIGTERM is named SIGINT, zero included, so a caller that may have no signal must
// test for that first, as finished() does.
QString signalName(int signalNumber)
{
    return signalNumber == SIGTERM ? QStringLiteral("SIGTERM") : QStringLiteral("SIGINT");
}

} // namespace

JsonOutput::JsonOutput(const StationOptions& options, std::FILE* stream)
    : options_(options), lines_(stream)
{
    // Set once before the first event, so either all lines of a run carry a time or none does.
    lines_.setTimed(options_.autoMode);
}

QJsonObject JsonOutput::deviceObject(const DeviceLabel& device)
{
    QJsonObject o{{QStringLiteral("serial"), device.serial},
                  {QStringLiteral("port"), device.port},
                  {QStringLiteral("node"), device.node}};
    // Without a positive unit number the key is left out, not written as 0, so a reader must treat
    // "unit" as optional.
    if (device.unit > 0)
        o.insert(QStringLiteral("unit"), device.unit);
    return o;
}

QJsonObject JsonOutput::imageObject(const ImageInfo& image)
{
    return {{QStringLiteral("path"), image.file},
            {QStringLiteral("size"), qint64(image.size)},
            {QStringLiteral("sha256"), image.sha256}};
}

void JsonOutput::attached(const DeviceLabel& device, const protocol::InfoValues& values)
{
    // For the list command the same values go out in the "device" line that resultObject builds.
    if (options_.command == Command::List)
        return;
    QJsonObject o = deviceObject(device);
    o.insert(QStringLiteral("bootloader"), bootloaderVersion(device.serial));
    o.insert(QStringLiteral("model"), deviceModel(device.serial));
    o.insert(QStringLiteral("values"), valuesObject(values));
    lines_.write(QStringLiteral("attached"), o);
}

// Start and end of a stage share the event name "stage" and are told apart by "state". The unit of
// the count is not passed on, so "total" is a bare number.
void JsonOutput::stageStarted(const DeviceLabel& device, Stage stage, std::uint64_t count,
                              ProgressUnit)
{
    QJsonObject o = deviceObject(device);
    o.insert(QStringLiteral("stage"), stageName(stage));
    o.insert(QStringLiteral("state"), QStringLiteral("started"));
    o.insert(QStringLiteral("total"), qint64(count));
    lines_.write(QStringLiteral("stage"), o);
}

// The count is the running total of the stage, not the step since the last line. Every call writes
// a line; nothing is thinned out here.
void JsonOutput::progressed(const DeviceLabel& device, Stage stage, std::uint64_t bytesDone)
{
    QJsonObject o = deviceObject(device);
    o.insert(QStringLiteral("stage"), stageName(stage));
    o.insert(QStringLiteral("bytes"), qint64(bytesDone));
    lines_.write(QStringLiteral("progress"), o);
}

void JsonOutput::stageEnded(const DeviceLabel& device, Stage stage, StageEnd how)
{
    QJsonObject o = deviceObject(device);
    o.insert(QStringLiteral("stage"), stageName(stage));
    o.insert(QStringLiteral("state"), stageEndName(how));
    lines_.write(QStringLiteral("stage"), o);
}

// Fills in the command and image of this run; the static overload takes both as arguments and so
// needs no JsonOutput object.
QJsonObject JsonOutput::resultObject(const DeviceOutcome& d) const
{
    return resultObject(d, options_.command, image_);
}

// Builds the result in layers: identity and exit code, then access details, then the device's
// values, then what the operation did. The list command leaves before the last layer. QJsonObject
// keeps its keys sorted, so the order of the inserts does not show in the output, but a later
// insert of the same key would replace the earlier one.
QJsonObject JsonOutput::resultObject(const DeviceOutcome& d, Command command,
                                     const std::optional<ImageInfo>& image)
{
    QJsonObject o = deviceObject(d.device);
    o.insert(QStringLiteral("command"), commandName(command));
    o.insert(QStringLiteral("exit_code"), int(d.code));
    o.insert(QStringLiteral("status"), exitCodeName(d.code));
    // The count is in milliseconds: 1500 is written as 1.5.
    o.insert(QStringLiteral("seconds"), double(d.run.elapsed.count()) / 1000.0);
    o.insert(QStringLiteral("in_use"), d.inUse());
    if (d.access) {
        o.insert(QStringLiteral("open_error"), d.access->error);
        // An empty rule path becomes null, so a script can test for "no rule found" without
        // comparing strings.
        QJsonObject access{{QStringLiteral("permission"), d.access->permissionProblem},
                           {QStringLiteral("udev_rule"), d.access->ruleInstalledAt.isEmpty()
                                                              ? QJsonValue()
                                                              : QJsonValue(d.access->ruleInstalledAt)}};
        // Owner, group and mode are written only if the node's details are known; otherwise they
        // would be empty values that look like facts.
        if (d.access->nodeKnown) {
            access.insert(QStringLiteral("owner"), d.access->owner);
            access.insert(QStringLiteral("group"), d.access->group);
            access.insert(QStringLiteral("mode"), d.access->mode);
        }
        o.insert(QStringLiteral("access"), access);
    }
    const OperationResult& attach = d.run.attach;
    // A device that did not answer has no "values" key at all, so zeros are not mistaken for its
    // reply.
    if (d.answered()) {
        o.insert(QStringLiteral("bootloader"), bootloaderVersion(d.device.serial));
        o.insert(QStringLiteral("model"), deviceModel(d.device.serial));
        o.insert(QStringLiteral("values"), valuesObject(attach.values));
    }
    if (command == Command::List) {
        // The order of the tests decides: a device in use is "in_use" even if it also has access
        // details, and "failed" remains for an attachment that ended in some way not named below.
        QString state = QStringLiteral("failed");
        if (d.inUse())
            state = QStringLiteral("in_use");
        else if (d.access)
            state = d.access->permissionProblem ? QStringLiteral("no_access")
                                                : QStringLiteral("open_failed");
        else if (d.answered())
            state = QStringLiteral("ready");
        else if (attach.outcome == Outcome::NoReply)
            state = QStringLiteral("no_reply");
        o.insert(QStringLiteral("state"), state);
        // The outcome is added only where the state does not already explain the trouble, that is
        // for "no_reply" and "failed".
        if (!d.answered() && !d.access && !d.inUse())
            o.insert(QStringLiteral("outcome"), outcomeName(attach.outcome));
        return o;
    }
    if (image)
        o.insert(QStringLiteral("image"), imageObject(*image));
    o.insert(QStringLiteral("attempts"), d.attempts);
    // The operation's own outcome; a device that never got that far has its attachment's.
    const OperationResult* result = d.run.operation ? &*d.run.operation : &attach;
    o.insert(QStringLiteral("outcome"), outcomeName(result->outcome));
    if (const Refusal refusal = d.run.refusal(); refusal != Refusal::None)
        o.insert(QStringLiteral("refusal"), refusalName(refusal));
    // "stage" and "first_difference" are always present here and null when there is nothing to
    // tell, whereas "refusal" and "system_error" are left out. For the difference the null
    // matters, since 0 is a possible address.
    o.insert(QStringLiteral("stage"),
             result->stage ? QJsonValue(stageName(*result->stage)) : QJsonValue());
    if (result->systemError)
        o.insert(QStringLiteral("system_error"), result->systemError->code);
    o.insert(QStringLiteral("device_state"), deviceStateName(d.state));
    o.insert(QStringLiteral("bytes_written"), qint64(result->bytesWritten));
    o.insert(QStringLiteral("bytes_read"), qint64(result->bytesRead));
    o.insert(QStringLiteral("bytes_compared"), qint64(result->bytesCompared));
    o.insert(QStringLiteral("differing_bytes"), qint64(result->differingBytes));
    // Only a programming run has this key; a reader should check it before taking "verified" to
    // cover the whole image.
    if (command == Command::Program)
        o.insert(QStringLiteral("bytes_not_compared"), qint64(bytesNotCompared(command, d.run)));
    o.insert(QStringLiteral("first_difference"), result->firstDifference
                                                     ? QJsonValue(qint64(*result->firstDifference))
                                                     : QJsonValue());
    QJsonArray ranges;
    for (const DiffRange& range : result->ranges)
        ranges.append(QJsonObject{{QStringLiteral("address"), qint64(range.address)},
                                  {QStringLiteral("length"), qint64(range.length)}});
    o.insert(QStringLiteral("ranges"), ranges);
    // When true the list of ranges is not complete, so the total has to come from
    // "differing_bytes" and not from adding up the lengths.
    o.insert(QStringLiteral("ranges_truncated"), result->rangesTruncated);
    if (command == Command::Read && !d.readOutFile.isEmpty()) {
        // False both when no write was tried and when one failed; in the second case
        // "system_error" gives the cause if there is a code. "size" is what was read from the
        // device, not what reached the disk.
        const bool written =
            d.fileWrite && d.fileWrite->status == FileWriteResult::Status::Written;
        QJsonObject file{{QStringLiteral("path"), d.readOutFile},
                         {QStringLiteral("written"), written},
                         {QStringLiteral("size"), qint64(result->bytesRead)},
                         {QStringLiteral("sha256"), d.readOutSha256}};
        if (d.fileWrite && d.fileWrite->error)
            file.insert(QStringLiteral("system_error"), d.fileWrite->error);
        o.insert(QStringLiteral("file"), file);
    }
    return o;
}

void JsonOutput::deviceFinished(const DeviceOutcome& outcome)
{
    lines_.write(options_.command == Command::List ? QStringLiteral("device")
                                                   : QStringLiteral("result"),
                 resultObject(outcome));
}

// In automatic mode a unit may thus have several "result" lines, told apart by "attempts".
// Elsewhere a failed attempt writes nothing, and only the count in the final result shows that it
// happened.
void JsonOutput::retrying(const DeviceOutcome& failedAttempt, int)
{
    if (options_.autoMode)
        lines_.write(QStringLiteral("result"), resultObject(failedAttempt));
}

void JsonOutput::stopping(int signalNumber, bool again)
{
    lines_.write(QStringLiteral("interrupt"),
                 {{QStringLiteral("signal"), signalName(signalNumber)},
                  {QStringLiteral("again"), again}});
}

// Writes exactly one "summary" line on either path. Keys that concern a single kind of problem
// appear only with that kind, so a script should read "reason" first.
void JsonOutput::finished(const RunSummary& summary)
{
    // A refused command line has no command to name.
    const bool usage = summary.problem && summary.problem->kind == RunProblem::Kind::Usage;
    QJsonObject o{{QStringLiteral("command"),
                   usage ? QJsonValue() : QJsonValue(commandName(summary.command))},
                  {QStringLiteral("exit_code"), int(summary.code)},
                  {QStringLiteral("status"), exitCodeName(summary.code)},
                  {QStringLiteral("signal"), summary.signal ? QJsonValue(signalName(summary.signal))
                                                            : QJsonValue()}};
    if (summary.image)
        o.insert(QStringLiteral("image"), imageObject(*summary.image));
    if (summary.problem) {
        const RunProblem& p = *summary.problem;
        QJsonObject problem{{QStringLiteral("reason"), problemReason(p.kind)},
                            {QStringLiteral("waited"), p.waited}};
        if (p.kind == RunProblem::Kind::Image) {
            problem.insert(QStringLiteral("image_error"), imageErrorName(p.imageError));
            // An image can be refused without a system error, so a zero is left out here; for a
            // file that cannot be written the code goes out whatever its value.
            if (p.systemError)
                problem.insert(QStringLiteral("system_error"), p.systemError);
        }
        if (p.kind == RunProblem::Kind::FileNotWritable)
            problem.insert(QStringLiteral("system_error"), p.systemError);
        if (p.kind == RunProblem::Kind::Usage)
            problem.insert(QStringLiteral("message"), p.message);
        if (!p.missing.isEmpty())
            problem.insert(QStringLiteral("missing"), QJsonArray::fromStringList(p.missing));
        if (!p.ambiguous.isEmpty())
            problem.insert(QStringLiteral("ambiguous"), QJsonArray::fromStringList(p.ambiguous));
        // Both numbers are written even when zero, as "found" 0 with "wanted" 3 is a useful
        // answer.
        if (p.kind == RunProblem::Kind::TooFewDevices) {
            problem.insert(QStringLiteral("found"), p.found);
            problem.insert(QStringLiteral("wanted"), p.wanted);
        }
        if (!p.files.isEmpty())
            problem.insert(QStringLiteral("files"), QJsonArray::fromStringList(p.files));
        if (p.kind == RunProblem::Kind::ImageSha256) {
            problem.insert(QStringLiteral("expected"), p.expected);
            problem.insert(QStringLiteral("actual"), p.actual);
        }
        if (!p.detail.isEmpty())
            problem.insert(QStringLiteral("detail"), p.detail);
        // Always written for a problem, as an empty array when no device was there, so a script
        // can loop over it without a test.
        QJsonArray present;
        for (const DeviceLabel& d : p.present)
            present.append(deviceObject(d));
        problem.insert(QStringLiteral("present"), present);
        o.insert(QStringLiteral("problem"), problem);
    }
    if (summary.totals) {
        // Automatic mode: counts, since a list of every unit of a shift would be endless.
        const UnitTotals& t = *summary.totals;
        QJsonObject byStatus;
        // The names are the keys, so two codes sharing a name would overwrite each other's count;
        // exitCodeName has to keep them distinct.
        for (const auto& [code, n] : t.byStatus)
            byStatus.insert(exitCodeName(code), n);
        o.insert(QStringLiteral("units"), t.units);
        o.insert(QStringLiteral("attempts"), t.attempts);
        o.insert(QStringLiteral("passed"), t.passed);
        o.insert(QStringLiteral("failed"), t.failed);
        o.insert(QStringLiteral("by_status"), byStatus);
        lines_.write(QStringLiteral("summary"), o);
        // Leaves before the device list, so "units" and "devices" do not occur in the same
        // summary.
        return;
    }
    QJsonArray devices;
    for (const DeviceOutcome& d : summary.devices) {
        // Identity and exit code are enough here; the details belong to the line that
        // deviceFinished writes for the device.
        QJsonObject device = deviceObject(d.device);
        device.insert(QStringLiteral("exit_code"), int(d.code));
        device.insert(QStringLiteral("status"), exitCodeName(d.code));
        devices.append(device);
    }
    o.insert(QStringLiteral("devices"), devices);
    lines_.write(QStringLiteral("summary"), o);
}
