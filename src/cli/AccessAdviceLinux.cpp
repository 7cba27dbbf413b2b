// SPDX-FileCopyrightText: 2026 ZELMORA BootLoader developers
// SPDX-License-Identifier: Apache-2.0

// On Linux, access to a hidraw node comes from its owner, group and mode, which the project's
// udev rule sets.

#include "AccessAdvice.h"

#include "SystemError.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <grp.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <vector>

namespace {

// Collects what decides access to a hidraw node and turns a refusal into advice. gatherAccessFacts
// stats the node, searches the rule folders and looks up the access group; permissionText then
// builds its lines from those facts. The helpers turn ids into names, falling back to the decimal
// id when there is no entry, and test group membership.
QString userName(uid_t uid)
{
    if (const passwd* pw = ::getpwuid(uid))
        return QString::fromLocal8Bit(pw->pw_name);
    return QString::number(uid);
}

QString groupName(gid_t gid)
{
    if (const group* gr = ::getgrgid(gid))
        return QString::fromLocal8Bit(gr->gr_name);
    return QString::number(gid);
}

// Asks about this process's credentials, not the group database: a user just added with usermod
// counts as a member only after a new login.
bool memberOf(gid_t gid)
{
    // getgroups() need not list the effective group, so it is compared separately.
    if (::getegid() == gid)
        return true;
    const int n = ::getgroups(0, nullptr);
    if (n <= 0)
        return false;
    std::vector<gid_t> groups(static_cast<std::size_t>(n));
    // Returns -1 on failure, for instance if the list outgrew the buffer; the loop then runs zero
    // times and the answer is false.
    const int got = ::getgroups(n, groups.data());
    for (int i = 0; i < got; ++i) {
        if (groups[std::size_t(i)] == gid)
            return true;
    }
    return false;
}

} // namespace

QStringList defaultUdevRuleFolders()
{
    return {QStringLiteral("/usr/lib/udev/rules.d"), QStringLiteral("/etc/udev/rules.d")};
}

AccessFacts gatherAccessFacts(const QString& node, int error, const QStringList& ruleFolders)
{
    AccessFacts facts;
    facts.node = node;
    facts.error = error;
    facts.permissionProblem = error == EACCES || error == EPERM;
    facts.ruleFolders = ruleFolders;
    struct stat st{};
    // If this fails, nodeKnown stays false and the three strings stay empty; permissionText then
    // skips the ownership line.
    if (::stat(QFile::encodeName(node).constData(), &st) == 0) {
        facts.nodeKnown = true;
        facts.owner = userName(st.st_uid);
        facts.group = groupName(st.st_gid);
        // The mask drops the file type bits: a character device with st_mode 020600 gives "0600",
        // zero-padded to four octal digits.
        facts.mode = QStringLiteral("%1").arg(st.st_mode & 07777, 4, 8, QChar(u'0'));
    }
    // The first folder holding the rule wins, so the order of ruleFolders decides which path is
    // reported.
    for (const QString& folder : ruleFolders) {
        const QString rule = QDir(folder).filePath(kUdevRuleName);
        if (QFileInfo::exists(rule)) {
            facts.ruleInstalledAt = rule;
            break;
        }
    }
    // gr points to static storage that another group lookup may overwrite; memberOf takes the id
    // by value and makes no such lookup.
    if (const group* gr = ::getgrnam(kAccessGroup.toLocal8Bit().constData())) {
        facts.groupExists = true;
        facts.userInGroup = memberOf(gr->gr_gid);
    }
    return facts;
}

QString AccessAdvice::permissionText(const AccessFacts& f)
{
    QStringList lines;
    lines << tr("No access to %1: %2.").arg(f.node, trimmedSystemErrorText(f.error));
    if (f.nodeKnown)
        lines << tr("The node belongs to user %1, group %2, mode %3.")
                     .arg(f.owner, f.group, f.mode);
    if (f.ruleInstalledAt.isEmpty()) {
        lines << tr("The udev rule %1 is not installed (looked in %2).")
                     .arg(kUdevRuleName, f.ruleFolders.join(QStringLiteral(" and ")));
        lines << tr("Fix: install the zelmora-flash package, or copy the rule from the source "
                    "tree and reload udev:");
        lines << QStringLiteral("  sudo install -m 644 packaging/linux/%1 /etc/udev/rules.d/")
                     .arg(kUdevRuleName);
        lines << QStringLiteral("  sudo udevadm control --reload-rules");
        lines << QStringLiteral("  sudo udevadm trigger --subsystem-match=hidraw --action=change");
    } else {
        lines << tr("The udev rule is installed: %1.").arg(f.ruleInstalledAt);
        // nodeKnown is needed here: after a failed stat the group is empty and would pass for a
        // mismatch.
        if (f.nodeKnown && f.group != kAccessGroup) {
            lines << tr("The rule has not been applied to this node (its group is not %1). "
                        "Apply it (or plug the device in again):")
                         .arg(kAccessGroup);
            lines << QStringLiteral("  sudo udevadm trigger --subsystem-match=hidraw --action=change");
        }
    }
    // The rule gives the user at the local seat access; over SSH or as a service only the
    // group does.
    if (!f.userInGroup) {
        lines << tr("Users at the local seat get access from the rule; others (SSH, services) "
                    "need the group %1:").arg(kAccessGroup);
        // Has to come before the usermod line, which fails for a group that does not exist.
        if (!f.groupExists)
            lines << QStringLiteral("  sudo groupadd --system %1").arg(kAccessGroup);
        // "$USER" names whoever pastes the line, the user who will run the program; the
        // name this process runs under is often root (sudo, a container), the wrong one.
        lines << QStringLiteral("  sudo usermod -aG %1 \"$USER\"").arg(kAccessGroup);
        lines << tr("then log in again (run it as the user who will use zelmora-flash).");
    }
    return lines.join(u'\n');
}
