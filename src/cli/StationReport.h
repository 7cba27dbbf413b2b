// SPDX-FileCopyrightText: 2026 ZELMORA BootLoader developers
// SPDX-License-Identifier: Apache-2.0

#pragma once
// What the station tells its outputs (the terminal, JSON Lines): the events of each device's
// run as they happen, each device's end, and the summary of the whole command.

#include "AccessAdvice.h"
#include "AtomicFileWriter.h"
#include "DeviceChoice.h"
#include "DeviceRun.h"
#include "DeviceState.h"
#include "ExitCode.h"
#include "ImageLoad.h"

#include <map>
#include <optional>
#include <vector>

struct DeviceLabel
{
    QString serial;
    QString port;
    QString node;
    int unit = 0; // automatic mode: the unit's number in this run (from 1); 0 otherwise
    static DeviceLabel of(const HidDeviceInfo& info) { return {info.serial, info.port, info.path}; }
};

struct ImageInfo
{
    QString file;
    std::uint64_t size = 0;
    QString sha256; // lower-case hex
};

struct DeviceOutcome
{
    DeviceLabel device;
    ExitCode code = ExitCode::Ok;
    DeviceRunResult run; // of the last attempt
    int attempts = 1;    // more than one after --retries
    std::optional<AccessFacts> access; // the device could not be opened (no access, open failed)
    DeviceState state = DeviceState::Unchanged;
    // read: where the read-out went, and how writing it ended
    QString readOutFile;
    std::optional<FileWriteResult> fileWrite;
    QString readOutSha256;

    bool answered() const { return run.attach.outcome == Outcome::Done; }
    // Another program holds the device.
    bool inUse() const { return run.attach.refusal == Refusal::InUse; }
};

// Why the command ended before (or instead of) running on devices.
struct RunProblem
{
    enum class Kind {
        Image,            // the image file: see imageError, systemError
        NoDevice,         // none present
        SeveralDevices,   // several present, none chosen
        DeviceMissing,    // a named one is not present: see missing
        AmbiguousSerial,  // see ambiguous
        TooFewDevices,    // --count not reached: see found
        FileExists,       // read: see files
        FileNamesCollide, // read: two devices would write one file: see files
        Interrupted,      // stopped while waiting for devices
        FileNotWritable,  // read: no file can be put there: see files, systemError
        Usage,            // the command line was refused: see message
        ImageSha256,      // --expect-sha256: the image is another one; see expected, actual
        AuditLog,         // --log could not be opened, or failed during the run: see detail
    };
    Kind kind = Kind::NoDevice;
    ExitCode code = ExitCode::NoDevice;
    ImageLoadError imageError = ImageLoadError::None;
    int systemError = 0;
    QStringList missing;
    QStringList ambiguous;
    int found = 0;
    int wanted = 0;
    QStringList files;
    QString message;                    // Usage: the parser's reason
    bool waited = false;                // --wait ran out
    QString expected;                   // ImageSha256: the SHA-256 asked for
    QString actual;                     // ImageSha256: the image's
    QString detail;                     // AuditLog: why, in words
    std::vector<DeviceLabel> present;   // the bootloaders that were there
};

// Automatic mode's count of what it ran, in place of a list of every unit.
struct UnitTotals
{
    int units = 0;    // units taken
    int attempts = 0; // runs of the command on them (more than units with retries)
    int passed = 0;   // units verified (erase: done)
    int failed = 0;
    std::map<ExitCode, int> byStatus; // per unit, its exit code
};

struct RunSummary
{
    Command command = Command::List;
    ExitCode code = ExitCode::Ok;
    int signal = 0; // SIGINT or SIGTERM when interrupted
    std::optional<ImageInfo> image;
    std::vector<DeviceOutcome> devices;
    std::optional<RunProblem> problem;
    std::optional<UnitTotals> totals; // automatic mode
};

class StationOutput
{
public:
    virtual ~StationOutput() = default;
    // program, verify: the image, once it is loaded.
    virtual void imageLoaded(const ImageInfo&) {}
    // --wait: what is still missing, once when the waiting starts and on each change.
    virtual void waiting(const DeviceChoice& /*now*/) {}
    // Automatic mode has started: the units plugged in before are left alone (leftAlone),
    // or run with the others (--include-present: then leftAlone is empty).
    virtual void autoStarted(const std::vector<DeviceLabel>& /*leftAlone*/) {}
    // The devices the command runs on, in the order of their ports; each then reports.
    // Automatic mode: once per unit, as it is taken.
    virtual void devicesChosen(const std::vector<DeviceLabel>&) {}
    virtual void attached(const DeviceLabel&, const protocol::InfoValues&) {}
    virtual void stageStarted(const DeviceLabel&, Stage, std::uint64_t /*count*/, ProgressUnit) {}
    virtual void progressed(const DeviceLabel&, Stage, std::uint64_t /*bytesDone*/) {}
    virtual void stageEnded(const DeviceLabel&, Stage, StageEnd) {}
    virtual void deviceFinished(const DeviceOutcome&) {}
    // --retries: an attempt ended in a communication failure; the unit's command runs again.
    virtual void retrying(const DeviceOutcome& /*failedAttempt*/, int /*nextAttempt*/) {}
    // The audit log failed: no unit is started any more; the ones under way finish.
    virtual void auditLogFailed(const QString& /*why*/) {}
    // again: a second signal; the report under way is abandoned too.
    virtual void stopping(int /*signalNumber*/, bool /*again*/) {}
    virtual void finished(const RunSummary&) {}
};
