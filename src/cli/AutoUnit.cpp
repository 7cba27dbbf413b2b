/*
 * Runs one command on one opened device and turns whatever happens into a single DeviceOutcome.
 * The DeviceRun member does the work: its signals are relayed to each output together with the
 * label, and its result passes through settle() before finished is emitted. stop() records which
 * signal arrived, and settle() reads that later to choose the exit code of a cancelled run.
 * unopened() builds the same kind of outcome when there is no open device to run on.
 */
#include "AutoUnit.h"

#include <csignal>

// image is copied into image_ before it is moved into run_, which holds because the class declares
// run_ after image_; settle() still needs the size. outputs_ is a reference, so the caller's
// vector must outlive the unit.
AutoUnit::AutoUnit(HidDevice& device, DeviceLabel label, Command command, ImageBytes image,
                   std::chrono::milliseconds replyTimeout,
                   const std::vector<StationOutput*>& outputs, QObject* parent)
    : QObject(parent), label_(std::move(label)), command_(command), image_(image),
      outputs_(outputs), run_(device, command, std::move(image), replyTimeout)
{
    auto tell = [this](auto f) {
        for (StationOutput* output : outputs_)
            f(*output);
    };
    connect(&run_, &DeviceRun::attached, this, [this, tell](const protocol::InfoValues& v) {
        tell([&](StationOutput& o) { o.attached(label_, v); });
    });
    connect(&run_, &DeviceRun::stageStarted, this,
            [this, tell](Stage s, std::uint64_t count, ProgressUnit unit) {
                tell([&](StationOutput& o) { o.stageStarted(label_, s, count, unit); });
            });
    connect(&run_, &DeviceRun::progressed, this, [this, tell](Stage s, std::uint64_t done) {
        tell([&](StationOutput& o) { o.progressed(label_, s, done); });
    });
    connect(&run_, &DeviceRun::stageEnded, this, [this, tell](Stage s, StageEnd how) {
        tell([&](StationOutput& o) { o.stageEnded(label_, s, how); });
    });
    connect(&run_, &DeviceRun::finished, this,
            [this](const DeviceRunResult& result) { emit finished(settle(result)); });
}

void AutoUnit::stop(int signalNumber, bool again)
{
    // The first signal is kept: SIGINT followed by SIGTERM still settles as Interrupted.
    if (signal_ == 0)
        signal_ = signalNumber;
    if (again)
        run_.abandon();
    else
        run_.requestCancel();
}

DeviceOutcome AutoUnit::unopened(const DeviceLabel& label, const OpenFailure& failure,
                                 const QStringList& ruleFolders)
{
    DeviceOutcome outcome;
    outcome.device = label;
    outcome.inUse = failure.inUse;
    outcome.run.inUse = failure.inUse;
    outcome.run.attach.outcome = Outcome::Refused;
    outcome.run.attach.refusal = failure.inUse ? Refusal::InUse : Refusal::NoAccess;
    outcome.run.attach.systemError = failure.errorCode;
    // Among the failures of a device not in use, just these two errors exit with NoAccess; ENODEV,
    // for example, gives Communication.
    const bool refused = failure.errorCode == EACCES || failure.errorCode == EPERM;
    if (!failure.inUse)
        outcome.access = gatherAccessFacts(label.node, failure.errorCode, ruleFolders);
    outcome.code = failure.inUse ? ExitCode::InUse
                   : refused     ? ExitCode::NoAccess
                                 : ExitCode::Communication;
    return outcome;
}

DeviceOutcome AutoUnit::settle(const DeviceRunResult& r) const
{
    DeviceOutcome outcome;
    outcome.device = label_;
    outcome.run = r;
    // A run that never reached its operation leaves outcome.state at its default.
    if (r.operation)
        outcome.state = deviceStateAfter(command_, *r.operation, r.lastStageDone,
                                         image_ ? image_->size() : 0);
    const ExitCode cutShort = signal_ == SIGTERM ? ExitCode::Terminated
                              : signal_          ? ExitCode::Interrupted
                                                 : ExitCode::Communication;
    auto broken = [&](Outcome o) {
        return o == Outcome::Cancelled ? cutShort : ExitCode::Communication;
    };
    // The order matters: a failed attach decides before the other fields are looked at, and
    // r.operation is dereferenced only once it is known to be set.
    if (r.attach.outcome != Outcome::Done)
        outcome.code = broken(r.attach.outcome);
    else if (r.nothingToCompare)
        outcome.code = ExitCode::ImageRefused;
    else if (!r.operation)
        outcome.code = cutShort;
    else {
        switch (r.operation->outcome) {
        case Outcome::Verified:
            outcome.code = ExitCode::Ok;
            break;
        case Outcome::Done:
            // Program and verify that compared nothing have verified nothing.
            outcome.code = command_ == Command::Erase ? ExitCode::Ok : ExitCode::Mismatch;
            break;
        case Outcome::Mismatch:
            outcome.code = ExitCode::Mismatch;
            break;
        case Outcome::Refused:
            outcome.code = ExitCode::ImageRefused;
            break;
        default:
            outcome.code = broken(r.operation->outcome);
            break;
        }
    }
    return outcome;
}
