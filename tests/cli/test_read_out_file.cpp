// SPDX-FileCopyrightText: 2026 ZELMORA BootLoader developers
// SPDX-License-Identifier: Apache-2.0

// The read-out file: names made from the FILE pattern and what the device reports, and the
// file written whole or not at all, never over an existing one unless asked to.

#include "AtomicFileWriter.h"
#include "FileFixtures.h"
#include "ReadOutFileName.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>


namespace {

// Byte i is (i * 7 + 1) mod 256, so index 0 gives 1, index 36 gives 253 and index 37 wraps to 4.
// As 7 is odd, the pattern repeats only after 256 bytes, so a lost or shifted byte shows up in a
// comparison.
std::vector<std::uint8_t> bytes(std::size_t n)
{
    std::vector<std::uint8_t> v(n);
    for (std::size_t i = 0; i < n; ++i)
        v[i] = std::uint8_t(i * 7 + 1);
    return v;
}

// The marker tells a missing or unreadable file from an empty one. It is 9 bytes long, so the size
// checks below, for 100, 10 and 4 bytes, cannot pass on it by chance.
QByteArray contents(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
}

// Hidden and system entries are listed too, so that a temporary file left beside the wanted one is
// counted even if its name starts with a dot.
QStringList entries(const QString& folder)
{
    return QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::System |
                                  QDir::NoDotAndDotDot);
}

} // namespace

class ReadOutFileTest : public QObject
{
    Q_OBJECT
private slots:
    void names_data()
    {
        QTest::addColumn<QString>("pattern");
        QTest::addColumn<QString>("port");
        QTest::addColumn<QString>("serial");
        QTest::addColumn<QString>("name");
        QTest::newRow("port") << "b-{port}.bin" << "1-1.2" << "KX312" << "b-1-1.2.bin";
        QTest::newRow("serial") << "b-{serial}.bin" << "1-1.2" << "KX312" << "b-KX312.bin";
        // The slash written in the pattern stays a folder separator, and each occurrence of a
        // placeholder is filled in. Slashes that come from a value are treated differently, as the
        // next row shows.
        QTest::newRow("both, twice") << "{serial}/{port}-{port}" << "3-2" << "AB"
                                     << "AB/3-2-3-2";
        QTest::newRow("no placeholder") << "backup.bin" << "1-1" << "KX312" << "backup.bin";
        // Eleven characters of serial give eleven in the name. The first dot, the fourth dot and
        // the three slashes become underscores, while the second and third dots stay, so no ".."
        // and no extra folder level comes out.
        QTest::newRow("separator in the serial") << "b-{serial}" << "1" << "../../etc/x"
                                                 << "b-_._.__etc_x";
        QTest::newRow("dots only") << "{serial}" << "1" << ".." << "_.";
        QTest::newRow("leading dot") << "{serial}" << "1" << ".hidden" << "_hidden";
        // An empty value still leaves one underscore, so the name keeps a visible place for it.
        QTest::newRow("empty serial") << "b-{serial}" << "1" << "" << "b-_";
        QTest::newRow("blanks and controls") << "{serial}" << "1" << QStringLiteral("A B\nC\t")
                                             << "A_B_C_";
        // The port's value looks like a placeholder. Its braces become underscores and the serial
        // X does not appear, so a filled-in value is not searched for placeholders again.
        QTest::newRow("a placeholder inside the value") << "{port}" << "{serial}" << "X"
                                                        << "_serial_";
        // One non-ASCII letter becomes one underscore. Replacing its UTF-8 bytes one by one would
        // have given two.
        QTest::newRow("non-ASCII") << "{serial}" << "1" << QStringLiteral("Zaż") << "Za_";
    }
    void names()
    {
        QFETCH(QString, pattern);
        QFETCH(QString, port);
        QFETCH(QString, serial);
        QFETCH(QString, name);
        const QString made = readOutFileName(pattern, port, serial);
        QCOMPARE(made, name);
    }

    // A serial that names a device on some system (Windows' NUL, COM3, ...) still makes an
    // ordinary file of the read-out, in the folder asked for.
    void deviceNamesBecomeFiles_data()
    {
        QTest::addColumn<QString>("serial");
        // Windows reserves such names in either letter case and also with an extension, as in
        // "nul.tar", and it drops a trailing dot, as in "KX312.".
        for (const char* serial : {"NUL", "con", "Aux", "prn", "COM3", "lpt1", "nul.tar", "KX312."})
            QTest::newRow(serial) << QString::fromLatin1(serial);
    }
    void deviceNamesBecomeFiles()
    {
        QFETCH(QString, serial);
        QTemporaryDir dir;
        const QString name =
            readOutFileName(dir.filePath(QStringLiteral("{serial}.bin")), QStringLiteral("1"), serial);
        const auto data = bytes(100);
        QCOMPARE(writeFileAtomically(name, data, false).status, FileWriteResult::Status::Written);
        // The folder must hold exactly the name that was made. Bytes sent to a device would leave
        // no entry here, and a leftover temporary file would add a second one.
        QCOMPARE(entries(dir.path()), QStringList{QFileInfo(name).fileName()});
        QVERIFY(QFileInfo(name).isFile());
        QCOMPARE(contents(name).size(), 100);
    }

    void writtenWhole()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("out.bin"));
        // 65580 is 44 more than 65536, so a length cut to 16 bits somewhere on the way would leave
        // a file of 44 bytes.
        const auto data = bytes(65580);
        const FileWriteResult r = writeFileAtomically(path, data, false);
        QCOMPARE(r.status, FileWriteResult::Status::Written);
        QCOMPARE(contents(path), QByteArray(reinterpret_cast<const char*>(data.data()),
                                            qsizetype(data.size())));
        QCOMPARE(entries(dir.path()), QStringList{QStringLiteral("out.bin")});
        // Readable like any file the user makes, not private like a temporary one.
        QVERIFY(hasOrdinaryAccess(path));
    }

    void existingFileIsKeptUnlessForced()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("out.bin"));
        QFile f(path);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write("old");
        f.close();
        QCOMPARE(writeFileAtomically(path, bytes(10), false).status,
                 FileWriteResult::Status::Exists);
        QCOMPARE(contents(path), QByteArray("old"));
        QCOMPARE(entries(dir.path()).size(), 1);
        // Same call, now with the overwrite flag set. The new size of 10 against the 3 old bytes
        // shows that the content was replaced, and the single entry that nothing was left beside
        // it.
        QCOMPARE(writeFileAtomically(path, bytes(10), true).status,
                 FileWriteResult::Status::Written);
        QCOMPARE(contents(path).size(), 10);
        QCOMPARE(entries(dir.path()).size(), 1);
    }

    void linksAreNotFollowed()
    {
        QTemporaryDir dir;
        const QString target = dir.filePath(QStringLiteral("elsewhere"));
        const QString link = dir.filePath(QStringLiteral("out.bin"));
        if (!makeSymbolicLink(target, link)) // dangling: still a taken name
            QSKIP("this user may not make symbolic links here");
        // The check has to look at the link itself. QFile::exists() follows links and would report
        // this dangling one as absent.
        QVERIFY(pathTaken(link));
        QCOMPARE(writeFileAtomically(link, bytes(4), false).status,
                 FileWriteResult::Status::Exists);
        QFile t(target);
        QVERIFY(t.open(QIODevice::WriteOnly));
        t.write("target");
        t.close();
        // Forced: the link itself is replaced; the file it pointed to stays as it was.
        QCOMPARE(writeFileAtomically(link, bytes(4), true).status,
                 FileWriteResult::Status::Written);
        QCOMPARE(contents(target), QByteArray("target"));
        QVERIFY(!QFileInfo(link).isSymLink());
        QCOMPARE(contents(link).size(), 4);
    }

    void failureLeavesNothing()
    {
        QTemporaryDir dir;
        const QString missingFolder = dir.filePath(QStringLiteral("no/such/folder/out.bin"));
        // The missing parent folders are not created. The system's error number comes back in the
        // result, which lets the caller say why.
        const FileWriteResult r = writeFileAtomically(missingFolder, bytes(10), false);
        QCOMPARE(r.status, FileWriteResult::Status::Failed);
        QCOMPARE(r.error, ENOENT);
        // A folder in the way cannot be replaced by a file, forced or not.
        const QString folder = dir.filePath(QStringLiteral("taken"));
        QVERIFY(QDir().mkdir(folder));
        QCOMPARE(writeFileAtomically(folder, bytes(10), true).status,
                 FileWriteResult::Status::Failed);
        // One entry after both failures means that neither attempt left a temporary file behind.
        QCOMPARE(entries(dir.path()), QStringList{QStringLiteral("taken")});
        QVERIFY(entries(folder).isEmpty());
    }
};

QTEST_GUILESS_MAIN(ReadOutFileTest)
#include "test_read_out_file.moc"
