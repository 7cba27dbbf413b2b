/*
 * Sends the erase command and turns the outcome of an exchange into log text. finishStep() adds
 * the Done ending only after exchangeSucceeded() has accepted the outcome; on failure that
 * function has already logged whatever is to be said.
 */
#include "Operation.h"

Exchange EraseMemory(BootLoaderLink& link)
{
    const protocol::Report report = protocol::buildCommand(protocol::CommandCode::CMD_Erase);
    // Cleared before sending, so a value left by an earlier erase is not there during this
    // exchange.
    link.FlagErase = 0;
    return link.SendReport(report, ReplyFlag::Erase);
}

bool exchangeSucceeded(StatusLog& log, Exchange outcome)
{
    switch (outcome) {
    case Exchange::Answered:
    case Exchange::Sent:
        return true;
    case Exchange::TimedOut:
        log.completeLast(texts::NoReply);
        return false;
    case Exchange::WriteFailed:
        // The write error's own line stays the last word.
        return false;
    case Exchange::NoDevice:
    case Exchange::Released:
        log.append(texts::Detached);
        return false;
    case Exchange::Terminating:
        return false;
    }
    return false;
}

bool finishStep(StatusLog& log, Exchange outcome)
{
    if (!exchangeSucceeded(log, outcome))
        return false;
    log.completeLast(texts::Done);
    return true;
}
