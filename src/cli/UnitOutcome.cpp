// SPDX-FileCopyrightText: 2026 ZELMORA BootLoader developers
// SPDX-License-Identifier: Apache-2.0

#include "UnitOutcome.h"

#include "AccessAdvice.h"
#include "StationStart.h"

#include <csignal>

// Turns the result of a device's run into its recorded outcome and exit code. settleOutcome()
// stores the result, gathers access facts, derives the device state and writes a read-out to its
// file; deviceExitCode() then judges the filled outcome, with refusals and signals mapped by their
// own functions. The last two functions look at a run result alone: how much written data was not
// compared, and whether the failure was one of communication.
void settleOutcome(DeviceOutcome& outcome, const DeviceRunResult& result, const SettleFacts& facts)
{
    outcome.run = result;
    const Refusal refusal = result.refusal();
    if (refusal == Refusal::NoAccess || refusal == Refusal::OpenFailed)
        outcome.access = gatherAccessFacts(outcome.device.node, result.attach.systemErrorCode(),
                                           facts.ruleFolders);
    // Without an operation the state keeps the value it had, Unchanged by default.
    if (result.operation) {
        outcome.state = deviceStateAfter(facts.command, *result.operation, result.lastStageDone,
                                         facts.imageSize);
    }
    if (facts.command == Command::Read && result.operation &&
        result.operation->outcome == Outcome::Done) {
        // This refers to the caller's result, not to the copy in outcome.run that is emptied
        // below.
        const std::vector<std::uint8_t>& data = result.operation->data;
        outcome.readOutFile = facts.readOutFile;
        outcome.fileWrite = writeFileAtomically(outcome.readOutFile, data, facts.force);
        outcome.readOutSha256 = sha256Hex(data);
        // The bytes are in the file (or not); the summary need not carry them around.
        outcome.run.operation->data.clear();
        // clear() alone keeps the capacity; this asks for the memory to be released as well.
        outcome.run.operation->data.shrink_to_fit();
    }
    // Comes last because the code of a read depends on fileWrite.
    outcome.code = deviceExitCode(outcome, facts.command, facts.signal);
}

ExitCode refusalExitCode(Refusal refusal)
{
    // Without a default label, a compiler can warn when a Refusal value has no case here.
    switch (refusal) {
    case Refusal::None:
        return ExitCode::Ok;
    case Refusal::NoAccess:
        return ExitCode::NoAccess;
    case Refusal::OpenFailed:
        return ExitCode::Communication;
    case Refusal::InUse:
        return ExitCode::InUse;
    case Refusal::AuditLog:
        return ExitCode::AuditLog;
    case Refusal::WrongModel:
    case Refusal::NothingToCompare:
    case Refusal::NoBootloader:
    case Refusal::EmptyImage:
    case Refusal::NothingToWrite:
    case Refusal::TooLarge:
    case Refusal::BadReadLength:
        return ExitCode::ImageRefused;
    }
    return ExitCode::Communication;
}

ExitCode interruptionCode(int signal)
{
    // Every value other than SIGTERM, 0 included, gives Interrupted, so callers test for 0 first.
    return signal == SIGTERM ? ExitCode::Terminated : ExitCode::Interrupted;
}

ExitCode deviceExitCode(const DeviceOutcome& outcome, Command command, int signal)
{
    const DeviceRunResult& r = outcome.run;
    // A cancelled run takes the signal's code; without a signal it counts as a communication
    // failure.
    auto communication = [&](Outcome o) {
        if (o == Outcome::Cancelled)
            return signal ? interruptionCode(signal) : ExitCode::Communication;
        return ExitCode::Communication;
    };
    switch (r.attach.outcome) {
    case Outcome::Done:
        break;
    case Outcome::Refused:
        return refusalExitCode(r.attach.refusal);
    default:
        return communication(r.attach.outcome);
    }
    // A list is settled by the attach alone, so this must precede the test for a missing
    // operation.
    if (command == Command::List)
        return ExitCode::Ok;
    if (!r.operation)
        return signal ? interruptionCode(signal) : ExitCode::Communication;
    switch (r.operation->outcome) {
    case Outcome::Verified:
        return ExitCode::Ok;
    case Outcome::Done:
        if (command == Command::Read) {
            // A read that got all its data still fails when the file was not written.
            return outcome.fileWrite &&
                           outcome.fileWrite->status == FileWriteResult::Status::Written
                       ? ExitCode::Ok
                       : ExitCode::ImageRefused;
        }
        // Program and verify that compared nothing have verified nothing.
        return command == Command::Erase ? ExitCode::Ok : ExitCode::Mismatch;
    case Outcome::Mismatch:
        return ExitCode::Mismatch;
    case Outcome::Refused:
        return refusalExitCode(r.operation->refusal);
    case Outcome::NoReply:
    case Outcome::WriteFailed:
    case Outcome::Released:
    case Outcome::Incomplete:
    case Outcome::Cancelled:
        return communication(r.operation->outcome);
    }
    return ExitCode::Communication;
}

std::uint64_t bytesNotCompared(Command command, const DeviceRunResult& result)
{
    if (command != Command::Program || !result.operation)
        return 0;
    const OperationResult& o = *result.operation;
    if (o.outcome != Outcome::Verified && o.outcome != Outcome::Mismatch)
        return 0;
    // With 4096 bytes written and 4000 compared this gives 96. The test keeps the unsigned
    // subtraction from wrapping when more was compared than written.
    return o.bytesWritten > o.bytesCompared ? o.bytesWritten - o.bytesCompared : 0;
}

bool isCommunicationFailure(const DeviceRunResult& result)
{
    // A refusal never counts here, not even OpenFailed, whose exit code is Communication.
    if (result.refusal() != Refusal::None)
        return false;
    // The operation's outcome decides when there is one, the attach's otherwise. Cancelled,
    // Released and Incomplete are not counted, although they can end with the Communication code.
    const Outcome how = result.operation ? result.operation->outcome : result.attach.outcome;
    return how == Outcome::NoReply || how == Outcome::WriteFailed;
}
