#include "OpenRefusal.h"

#include <cerrno>

OperationResult refusalOf(const OpenFailure& failure)
{
    OperationResult result;
    result.outcome = Outcome::Refused;
    result.refusal = failure.inUse ? Refusal::InUse : Refusal::NoAccess;
    result.systemError = failure.errorCode;
    return result;
}

bool permissionRefused(const OpenFailure& failure)
{
    return !failure.inUse && (failure.errorCode == EACCES || failure.errorCode == EPERM);
}
