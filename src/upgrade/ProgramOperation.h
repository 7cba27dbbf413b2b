#pragma once
// The program button's job: load an image, erase the device, write the image from ImageStart
// on, read the memory back and count the bytes that differ.

#include "ImageLoader.h"
#include "Operation.h"

#include <vector>

class ProgramOperation
{
public:
    ProgramOperation(OperationContext& ctx, ImageLoader& loader);

    void run();
    // The window is closing: let go of the image.
    void clear();

    std::vector<std::uint8_t> ImageData;
    std::vector<std::uint8_t> ReadBack;
    std::uint64_t Errors = 0;

private:
    enum class Outcome { Finished, Aborted, Closed };
    Outcome runStages();
    Outcome refuse(const QString& reason);
    bool writeImage();
    // How many image bytes the read-back brings: ReadLength, no further than the image.
    std::size_t readBackLength() const;
    bool readBack();
    void verify();
    bool closing() const { return ctx_.link.terminating(); }
    bool sameDevice();
    // One report of a data phase: sent to the run's device and answered.
    bool exchangeUnit(const protocol::Report& report, ReplyFlag flag);
    // After each unit of work: progress, pending events; false once the window is closing.
    bool unitDone();

    OperationContext& ctx_;
    ImageLoader& loader_;
    // The device values the run was checked against; later info reports do not change them.
    protocol::InfoValues values_;
    // Set when the device is let go or another one adopted during the run.
    bool deviceChanged_ = false;
    // ReadBack's positions below this were read from the device; the rest are only zeros.
    std::size_t readBackCount_ = 0;
};
