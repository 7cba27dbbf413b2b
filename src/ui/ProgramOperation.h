#pragma once
// The program button's job: load an image (the window's dialog, loading line and bar), then
// let the session erase, write, read back and compare, and say in the log how it went.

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
    // The compared bytes that differed in the last run.
    std::uint64_t Errors = 0;

private:
    enum class Ending { Finished, Aborted, Closed };
    Ending runStages(DeviceSession& session);
    Ending refuse(const QString& reason);
    Ending ended(const OperationResult& result);
    bool closing() const { return ctx_.link.terminating(); }

    OperationContext& ctx_;
    ImageLoader& loader_;
};
