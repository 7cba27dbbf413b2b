// SPDX-FileCopyrightText: 2026 ZELMORA BootLoader developers
// SPDX-License-Identifier: Apache-2.0

// The no-access explanation: the node's owner, group and mode, where the udev rule is (or
// that it is missing) and the commands that fix it; other errors get their own plain reason.

#include "AccessAdvice.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <grp.h>
#include <pwd.h>
#include <unistd.h>

class AccessAdviceTest : public QObject
{
    Q_OBJECT
private:
    QTemporaryDir dir_;
    QString node_;
    QString usrRules_;
    QString etcRules_;

private slots:
    void init()
    {
        node_ = dir_.filePath(QStringLiteral("hidraw3"));
        QFile node(node_);
        QVERIFY(node.open(QIODevice::WriteOnly));
        node.close();
        QVERIFY(node.setPermissions(QFile::ReadOwner | QFile::WriteOwner));
        usrRules_ = dir_.filePath(QStringLiteral("usr-rules"));
        etcRules_ = dir_.filePath(QStringLiteral("etc-rules"));
        QDir().mkpath(usrRules_);
        QDir().mkpath(etcRules_);
        QFile::remove(QDir(usrRules_).filePath(kUdevRuleName));
        QFile::remove(QDir(etcRules_).filePath(kUdevRuleName));
    }

    void withoutTheRule()
    {
        const AccessFacts f = gatherAccessFacts(node_, EACCES, {usrRules_, etcRules_});
        QVERIFY(f.permissionProblem);
        QVERIFY(f.nodeKnown);
        QCOMPARE(f.mode, QStringLiteral("0600"));
        QCOMPARE(f.owner, QString::fromLocal8Bit(::getpwuid(::geteuid())->pw_name));
        QCOMPARE(f.group, QString::fromLocal8Bit(::getgrgid(::getegid())->gr_name));
        QVERIFY(f.ruleInstalledAt.isEmpty());
        const QString text = AccessAdvice::text(f);
        QVERIFY2(text.startsWith(QStringLiteral("No access to ") + node_), qPrintable(text));
        QVERIFY(text.contains(QStringLiteral("Permission denied")));
        QVERIFY(text.contains(QStringLiteral("user %1, group %2, mode 0600").arg(f.owner, f.group)));
        QVERIFY(text.contains(QStringLiteral("(looked in %1 and %2)").arg(usrRules_, etcRules_)));
        QCOMPARE(defaultUdevRuleFolders(),
                 QStringList({"/usr/lib/udev/rules.d", "/etc/udev/rules.d"}));
        QVERIFY(text.contains(QStringLiteral("install the zelmora-flash package")));
        QVERIFY(text.contains(QStringLiteral("/etc/udev/rules.d/")));
        QVERIFY(text.contains(QStringLiteral("sudo udevadm control --reload-rules")));
        QVERIFY(text.contains(QStringLiteral("sudo udevadm trigger --subsystem-match=hidraw")));
    }

    void ruleFoundInEitherFolder_data()
    {
        QTest::addColumn<bool>("inUsr");
        QTest::newRow("package folder") << true;
        QTest::newRow("administrator's folder") << false;
    }
    void ruleFoundInEitherFolder()
    {
        QFETCH(bool, inUsr);
        const QString rule = QDir(inUsr ? usrRules_ : etcRules_).filePath(kUdevRuleName);
        QFile file(rule);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.close();
        const AccessFacts f = gatherAccessFacts(node_, EPERM, {usrRules_, etcRules_});
        QCOMPARE(f.ruleInstalledAt, rule);
        const QString text = AccessAdvice::text(f);
        QVERIFY(text.contains(QStringLiteral("The udev rule is installed: ") + rule));
        QVERIFY(!text.contains(QStringLiteral("--reload-rules")));
        // The node does not carry the rule's group: the rule has not been applied to it.
        QVERIFY(text.contains(QStringLiteral("udevadm trigger")));
    }

    void groupAdvice()
    {
        AccessFacts f = gatherAccessFacts(node_, EACCES, {usrRules_});
        f.userInGroup = false;
        f.groupExists = true;
        const QString user = QString::fromLocal8Bit(::getpwuid(::geteuid())->pw_name);
        QString text = AccessAdvice::text(f);
        QVERIFY(text.contains(QStringLiteral("need the group plugdev")));
        // The user who will run the program pastes it, whoever this process runs as (often
        // root): "$USER" names them.
        QVERIFY(text.contains(QStringLiteral("sudo usermod -aG plugdev \"$USER\"")));
        QVERIFY(!text.contains(QStringLiteral("plugdev ") + user));
        QVERIFY(!text.contains(QStringLiteral("groupadd")));
        f.groupExists = false;
        QVERIFY(AccessAdvice::text(f).contains(QStringLiteral("sudo groupadd --system plugdev")));
        f.userInGroup = true;
        QVERIFY(!AccessAdvice::text(f).contains(QStringLiteral("usermod")));
    }

    void otherErrorsGetTheirOwnReason_data()
    {
        QTest::addColumn<int>("error");
        QTest::addColumn<QString>("says");
        QTest::newRow("EBUSY") << EBUSY << "busy";
        QTest::newRow("ENODEV") << ENODEV << "went away";
        QTest::newRow("EIO") << EIO << "another USB port";
    }
    void otherErrorsGetTheirOwnReason()
    {
        QFETCH(int, error);
        QFETCH(QString, says);
        const AccessFacts f = gatherAccessFacts(node_, error, {usrRules_, etcRules_});
        QVERIFY(!f.permissionProblem);
        const QString text = AccessAdvice::text(f);
        QVERIFY2(text.startsWith(QStringLiteral("Cannot open ") + node_), qPrintable(text));
        QVERIFY(text.contains(says));
        QVERIFY(!text.contains(QStringLiteral("udev")));
        QVERIFY(!text.contains(QStringLiteral("plugdev")));
    }
};

QTEST_GUILESS_MAIN(AccessAdviceTest)
#include "test_access_advice.moc"
