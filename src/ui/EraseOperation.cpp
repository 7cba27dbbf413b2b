#include "EraseOperation.h"

#include "ProgressTee.h"
#include "StatusLogWriter.h"

void runErase(OperationContext& ctx)
{
    ctx.link.ResetStatus();
    DeviceSession* session = ctx.link.session();
    if (ctx.link.FlagInfo() != 1 || !session) {
        ctx.log.append(texts::NoBootloader);
        return;
    }
    const BootLoaderLink::Hold hold(ctx.link);
    StatusLogWriter writer(ctx.log, ctx.progress);
    ProgressTee progress(writer, ctx.watcher);
    const OperationResult result = session->erase(progress);
    writer.runEnded(result);
    // Let go before the stage began: the step still shows where it stopped.
    if (result.outcome == Outcome::Released && !result.stage) {
        ctx.log.append(texts::EraseStep);
        ctx.log.append(texts::Detached);
    }
}
