// SPDX-FileCopyrightText: 2026 ZELMORA BootLoader developers
// SPDX-License-Identifier: Apache-2.0

#include "StableNames.h"

// Turns the values of five enumerations into lower-case words, with one switch for each and no
// state shared between them. The switches have no default label, so a compiler that warns about
// unhandled enumerators can point at a value added without a word. Some words come from more than
// one function, so a word is clear only together with the kind of value it stands for.
QString stageName(Stage stage)
{
    switch (stage) {
    case Stage::Erase:
        return QStringLiteral("erase");
    case Stage::Write:
        return QStringLiteral("write");
    case Stage::Read:
        return QStringLiteral("read");
    case Stage::Verify:
        return QStringLiteral("verify");
    }
    // Reached only by a value that has no case, such as a stray integer cast to Stage; the caller
    // then gets a null QString.
    return {};
}

// Each word here is also the word outcomeName gives the outcome of the same name, so a spelling
// changed in one place only would make the two disagree.
QString stageEndName(StageEnd how)
{
    switch (how) {
    case StageEnd::Done:
        return QStringLiteral("done");
    case StageEnd::NoReply:
        return QStringLiteral("no_reply");
    case StageEnd::WriteFailed:
        return QStringLiteral("write_failed");
    case StageEnd::Released:
        return QStringLiteral("released");
    case StageEnd::Cancelled:
        return QStringLiteral("cancelled");
    }
    return {};
}

// A refusal gets one word here, whatever its reason; refusalName tells the reason. A unit of
// another model is "refused" here and "wrong_model" there.
QString outcomeName(Outcome outcome)
{
    switch (outcome) {
    case Outcome::Done:
        return QStringLiteral("done");
    case Outcome::Verified:
        return QStringLiteral("verified");
    case Outcome::Mismatch:
        return QStringLiteral("mismatch");
    case Outcome::Refused:
        return QStringLiteral("refused");
    case Outcome::NoReply:
        return QStringLiteral("no_reply");
    case Outcome::WriteFailed:
        return QStringLiteral("write_failed");
    case Outcome::Released:
        // Station also uses this outcome for a device that went or was taken before it could be
        // opened, so the word does not prove that a run began.
        return QStringLiteral("released");
    case Outcome::Cancelled:
        return QStringLiteral("cancelled");
    case Outcome::Incomplete:
        return QStringLiteral("incomplete");
    }
    return {};
}

QString refusalName(Refusal refusal)
{
    switch (refusal) {
    case Refusal::None:
        // The absence of a refusal has a word too, which keeps it distinct from the empty result
        // below.
        return QStringLiteral("none");
    case Refusal::NoBootloader:
        return QStringLiteral("no_bootloader");
    // An open refused for its permissions is "no_access"; one that failed otherwise (busy, an
    // I/O error) is "open_failed", as its status is "communication": the advice for
    // permissions would not help, and a script told "no access" would go and fix them.
    case Refusal::NoAccess:
        return QStringLiteral("no_access");
    case Refusal::OpenFailed:
        return QStringLiteral("open_failed");
    case Refusal::InUse:
        return QStringLiteral("in_use");
    case Refusal::WrongModel:
        return QStringLiteral("wrong_model");
    case Refusal::NothingToCompare:
        return QStringLiteral("nothing_to_compare");
    // A unit whose start could not be logged was sent nothing past the info request.
    case Refusal::AuditLog:
        return QStringLiteral("audit_log");
    case Refusal::EmptyImage:
        return QStringLiteral("empty_image");
    case Refusal::NothingToWrite:
        return QStringLiteral("nothing_to_write");
    case Refusal::TooLarge:
        return QStringLiteral("too_large");
    case Refusal::BadReadLength:
        return QStringLiteral("bad_read_length");
    }
    return {};
}

// The words overlap with refusalName's but do not match throughout: "too_large" is in both, while
// "empty" here stands beside "empty_image" there.
QString imageErrorName(ImageLoadError error)
{
    switch (error) {
    case ImageLoadError::None:
        return QStringLiteral("none");
    case ImageLoadError::NotFound:
        return QStringLiteral("not_found");
    case ImageLoadError::AccessDenied:
        return QStringLiteral("access_denied");
    case ImageLoadError::NotRegular:
        return QStringLiteral("not_regular");
    case ImageLoadError::Empty:
        return QStringLiteral("empty");
    case ImageLoadError::TooLarge:
        return QStringLiteral("too_large");
    case ImageLoadError::EndedEarly:
        return QStringLiteral("ended_early");
    case ImageLoadError::IoError:
        return QStringLiteral("io_error");
    }
    return {};
}
