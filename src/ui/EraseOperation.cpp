// SPDX-FileCopyrightText: 2026 ZELMORA BootLoader developers
// SPDX-License-Identifier: Apache-2.0

#include "EraseOperation.h"

#include "ProgressTee.h"
#include "StatusLogWriter.h"

void runErase(OperationContext& ctx)
{
    ctx.link.ResetStatus();
    // Held to the end of the run: whatever is adopted or let go meanwhile, it is not freed
    // under the run.
    const std::shared_ptr<DeviceSession> session = ctx.link.runner().current();
    if (ctx.link.FlagInfo() != 1 || !session) {
        ctx.log.append(texts::NoBootloader);
        return;
    }
    StatusLogWriter writer(ctx.log, ctx.progress);
    ProgressTee progress(writer, ctx.watcher);
    const OperationResult result = ctx.link.runner().run(DeviceRunner::Job::Erase, {}, progress);
    writer.runEnded(result);
    // Let go before the stage began: the step still shows where it stopped.
    if (result.outcome == Outcome::Released && !result.stage) {
        ctx.log.append(texts::EraseStep);
        ctx.log.append(texts::Detached);
    }
}
