// SPDX-FileCopyrightText: 2026 ZELMORA BootLoader developers
// SPDX-License-Identifier: Apache-2.0

// On Windows the HID class driver that serves the bootloader is the system's own and every
// user may open a device it serves; there is no rule or driver to install. A refusal comes
// from the system keeping the device for itself (a keyboard or mouse collection), from a
// policy of the computer's administrator, or from a device redirected into a remote session.

#include "AccessAdvice.h"

#include "SystemError.h"

QStringList defaultUdevRuleFolders()
{
    return {};
}

AccessFacts gatherAccessFacts(const QString& node, int error, const QStringList&)
{
    AccessFacts facts;
    facts.node = node;
    facts.error = error;
    facts.permissionProblem = error == EACCES || error == EPERM;
    return facts;
}

QString AccessAdvice::permissionText(const AccessFacts& f)
{
    QStringList lines;
    lines << tr("No access to %1: %2.").arg(f.node, trimmedSystemErrorText(f.error));
    lines << tr("Windows refused to open the device. It needs no driver of its own: the HID "
                "driver built into Windows serves it, for every user.");
    lines << tr("Unplug the device and plug it in again, into a USB port of this computer "
                "(not one passed on through a remote desktop session).");
    lines << tr("If it is still refused, a policy of this computer may restrict USB devices: "
                "ask its administrator to allow it.");
    return lines.join(u'\n');
}
