// SPDX-FileCopyrightText: 2026 ZELMORA BootLoader developers
// SPDX-License-Identifier: Apache-2.0

// What every system shares of the advice; what to do about refused permissions is the
// system's own (AccessAdviceLinux.cpp, AccessAdviceWindows.cpp).

#include "AccessAdvice.h"

#include "SystemError.h"

QString AccessAdvice::text(const AccessFacts& f)
{
    if (f.permissionProblem)
        return permissionText(f);
    // Not a matter of rights: busy, gone or failing. Advice about permissions would mislead.
    QStringList lines;
    lines << tr("Cannot open %1: %2.").arg(f.node, trimmedSystemErrorText(f.error));
    if (f.error == EBUSY)
        lines << tr("The device is busy: another driver or program holds it.");
    else if (f.error == ENODEV || f.error == ENOENT || f.error == ENXIO)
        lines << tr("The device went away. Plug it in again.");
    else
        lines << tr("Plug the device in again; if that does not help, try another USB "
                    "port or cable.");
    return lines.join(u'\n');
}
