#pragma once
// One command exchange with a bootloader: which reply flag it waits for, and how it ended.
// Shared by every holder of an exchange, so that callers read the same values everywhere.

enum class ReplyFlag { None, Info, Erase, Write, Read };

// How a SendReport ended. Callers that only fire and wait may ignore it.
enum class Exchange {
    Answered,    // the reply flag turned to 1
    Sent,        // written, no reply was asked for
    NoDevice,    // nothing attached: nothing written
    WriteFailed, // the write failed
    TimedOut,    // no reply within the timeout
    Released,    // the device was released while waiting: no reply can come any more
    Terminating, // the application is closing
};
