// SPDX-FileCopyrightText: 2026 ZELMORA BootLoader developers
// SPDX-License-Identifier: Apache-2.0

#pragma once
// Why a bootloader that is plainly there cannot be opened, and what fixes it, in the system's
// own terms: on Linux the node's owner, group and mode, whether the project's udev rule is
// installed, and the exact commands; on Windows, where the HID driver is the system's own and
// there is no rule to install, what a user can do instead.

#include <QCoreApplication>
#include <QString>
#include <QStringList>

inline const QString kUdevRuleName = QStringLiteral("70-zelmora-bootloader.rules");
inline const QString kAccessGroup = QStringLiteral("plugdev");

struct AccessFacts
{
    QString node;
    int error = 0;
    bool permissionProblem = false; // EACCES / EPERM: the advice applies
    bool nodeKnown = false;         // stat() worked; the next three are filled in
    QString owner;
    QString group;
    QString mode; // "0600"
    // Linux only: the rule's full path, empty when it is in none of the folders (and always on
    // Windows), and where it was looked for.
    QString ruleInstalledAt;
    QStringList ruleFolders;
    bool userInGroup = false; // the user is a member of kAccessGroup now
    bool groupExists = false;
};

// Where udev reads rules from: the package's folder first, then the administrator's (none on
// Windows).
QStringList defaultUdevRuleFolders();

AccessFacts gatherAccessFacts(const QString& node, int error,
                              const QStringList& ruleFolders = defaultUdevRuleFolders());

class AccessAdvice
{
    Q_DECLARE_TR_FUNCTIONS(AccessAdvice)
public:
    // Several lines, the first saying what is wrong, the rest what to do about it.
    static QString text(const AccessFacts& facts);

private:
    // The lines for a refused permission: the system's own.
    static QString permissionText(const AccessFacts& facts);
};
