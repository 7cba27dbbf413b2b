// SPDX-FileCopyrightText: 2026 ZELMORA BootLoader developers
// SPDX-License-Identifier: Apache-2.0

#include "FileFixtures.h"

#include <QDir>
#include <QFile>

#include <sys/stat.h>
#include <unistd.h>

// Builds the obstacles that file tests run into from POSIX calls and Qt. The two helpers that take
// rights away give up for effective user 0 before they touch anything, and fileNobodyCanMake turns
// to sysfs for that user instead. A failure comes back as false or an empty string; whyNot is
// written only then, so it must not be null.
QString notARegularFile(const QString& folder)
{
    const QString path = QDir(folder).filePath(QStringLiteral("fifo"));
    // mkfifo refuses a name that exists, so a second call for the same folder gives an empty
    // string.
    return ::mkfifo(QFile::encodeName(path).constData(), 0600) == 0 ? path : QString();
}

QString aDevice()
{
    return QStringLiteral("/dev/null");
}

bool lockAgainstReading(const QString& path, QString* whyNot)
{
    if (::geteuid() == 0) {
        *whyNot = QStringLiteral("file permissions do not stop root");
        return false;
    }
    if (!QFile::setPermissions(path, QFileDevice::Permissions())) {
        *whyNot = QStringLiteral("cannot change the permissions of %1").arg(path);
        return false;
    }
    return true;
}

QString readOnlyFolder(const QString& parent, const QString& name, QString* whyNot)
{
    if (::geteuid() == 0) {
        *whyNot = QStringLiteral("root writes into a read-only folder");
        return {};
    }
    const QString path = QDir(parent).filePath(name);
    // mkdir fails when the folder exists, so a name serves once per parent. Mode 0500 still lets
    // the owner list and enter it.
    if (!QDir(parent).mkdir(name) ||
        !QFile::setPermissions(path, QFile::ReadOwner | QFile::ExeOwner)) {
        *whyNot = QStringLiteral("cannot make %1").arg(path);
        return {};
    }
    return path;
}

QString fileNobodyCanMake(const QString& parent, QString* whyNot)
{
    // Root writes through any mode bits; sysfs refuses new files even to root.
    if (::geteuid() == 0)
        return QStringLiteral("/sys/zelmora-audit.jsonl");
    const QString folder = readOnlyFolder(parent, QStringLiteral("read-only"), whyNot);
    return folder.isEmpty() ? QString() : QDir(folder).filePath(QStringLiteral("audit.jsonl"));
}

bool hasOrdinaryAccess(const QString& path)
{
    struct stat st{};
    if (::stat(QFile::encodeName(path).constData(), &st) != 0)
        return false;
    // The mask can only be read by setting it, so it is put back at once.
    const mode_t mask = ::umask(0);
    ::umask(mask);
    // With mask 022 the file must have 0644; a private 0600 fails.
    return (st.st_mode & 0777) == (0666 & ~mask);
}

bool makeSymbolicLink(const QString& target, const QString& link)
{
    return QFile::link(target, link);
}
