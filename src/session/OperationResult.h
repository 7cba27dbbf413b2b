// SPDX-FileCopyrightText: 2026 ZELMORA BootLoader developers
// SPDX-License-Identifier: Apache-2.0

#pragma once
// How an operation on a device ended, as values: front ends turn them into words.

#include "ProgressObserver.h"
#include "Protocol.h"
#include "SystemError.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

enum class Outcome {
    Done,        // finished; for program and verify: finished with nothing to compare
    Verified,    // every compared byte matched (bytesCompared > 0)
    Mismatch,    // bytes differ, or were never read back; see differingBytes and ranges
    Refused,     // nothing was sent; see refusal
    NoReply,     // a report went unanswered within the reply timeout
    WriteFailed, // the system refused a write; see systemError
    Released,    // the device was let go (unplugged, or released by the front end)
    Cancelled,   // cancelled, or the program is ending
    Incomplete,  // read-out only: replies carried fewer bytes than asked for; see bytesRead
};

// Why nothing (more) was sent to a device: one vocabulary for every front end, which each
// turns into its own words, names and exit codes.
enum class Refusal {
    None,
    NoBootloader,     // no device values: the device never answered its info request
    NoAccess,         // the system's permissions keep the program out; see systemError
    OpenFailed,       // the device could not be opened otherwise; see systemError
    InUse,            // another program holds the device; see systemError
    WrongModel,       // its serial number is not of the model expected: never even opened
    NothingToCompare, // program, verify: the device's values leave no position of the image
                      // to compare, so success could not be told from failure
    AuditLog,         // the unit's start could not be logged: nothing sent past the info request
    EmptyImage,       // the image has no bytes at all
    NothingToWrite, // the image ends at or before ImageStart
    TooLarge,       // the image reaches beyond ImageStart + 65,580 bytes (the offset field)
    BadReadLength,  // reading back would wrap the offset field, or there is nothing to read
};

// A run of differing positions: [address, address + length).
struct DiffRange
{
    std::uint32_t address = 0;
    std::uint32_t length = 0;
    friend bool operator==(const DiffRange&, const DiffRange&) = default;
};

inline constexpr std::size_t kMaxRanges = 64;

struct OperationResult
{
    Outcome outcome = Outcome::Done;
    std::optional<Stage> stage; // the last stage started
    // A report of `stage` went to the device: a stage stopped before its first report left
    // the memory as the stage before it did.
    bool stageReportSent = false;
    Refusal refusal = Refusal::None;
    // WriteFailed, NoAccess, OpenFailed, InUse: what the system said, and to what.
    std::optional<SystemError> systemError;
    std::uint64_t bytesWritten = 0;
    std::uint64_t bytesRead = 0;
    std::uint64_t bytesCompared = 0;
    std::uint64_t differingBytes = 0;
    // Device addresses, which are image positions.
    std::optional<std::uint32_t> firstDifference;
    std::vector<DiffRange> ranges; // the first kMaxRanges runs of differing positions
    bool rangesTruncated = false;
    std::vector<std::uint8_t> data; // read-out bytes, positions 0 .. ReadLength - 1
    protocol::InfoValues values;    // the device values the operation ran on

    // The system's code, for the front ends' words; 0 without an error.
    int systemErrorCode() const { return systemError ? systemError->code : 0; }

    // Refused before anything was sent, for this reason.
    static OperationResult refused(Refusal why)
    {
        OperationResult result;
        result.outcome = Outcome::Refused;
        result.refusal = why;
        return result;
    }

    bool succeeded() const
    {
        return outcome == Outcome::Done || outcome == Outcome::Verified;
    }
};
