/*
 * Resets the link's status, then erases only if FlagInfo is 1, logging either way.
 */
#include "EraseOperation.h"

void runErase(OperationContext& ctx)
{
    ctx.link.ResetStatus();
    if (ctx.link.FlagInfo != 1) {
        ctx.log.append(texts::NoBootloader);
        return;
    }
    ctx.log.append(texts::EraseStep);
    finishStep(ctx.log, EraseMemory(ctx.link));
}
