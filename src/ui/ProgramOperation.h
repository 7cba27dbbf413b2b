// SPDX-FileCopyrightText: 2026 ZELMORA BootLoader developers
// SPDX-License-Identifier: Apache-2.0

#pragma once
// The program button's job: load an image (the window's dialog, loading line and bar), then
// let the session erase, write, read back and compare, and say in the log how it went.

#include "DeviceRunner.h"
#include "LoadStep.h"
#include "Operation.h"

#include <vector>

class ProgramOperation
{
public:
    ProgramOperation(OperationContext& ctx, LoadStep& loader);

    // Returns the message of the application's error report when the image file could not be
    // read (the run then ends without a closing line); null otherwise.
    QString run();
    // The window is closing: let go of the image.
    void clear();

    // The bytes of the image loaded last; none once the window has closed.
    std::size_t imageSize() const { return image_ ? image_->size() : 0; }
    // The compared bytes that differed in the last run.
    std::uint64_t errors() const { return Errors; }

private:
    enum class Ending { Finished, Aborted, Closed, FileFailed };
    Ending runStages(DeviceSession& session);
    Ending refuse(const QString& reason);
    Ending ended(const OperationResult& result);
    bool closing() const { return ctx_.link.terminating(); }

    OperationContext& ctx_;
    LoadStep& loader_;
    // Shared with the run that reads it, so that a close may let go of it meanwhile.
    ImageBytes image_;
    std::uint64_t Errors = 0;
};
