/*
 * Checks cutting bytes off the start of a file and deleting a folder tree, on real files in
 * temporary folders. Besides the result, the cases look at what must be left alone: the file when
 * its copy cannot be made, and the target of a link inside a deleted tree.
 */
#include "share/tools/fileutils.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

#include "testfiles.h"

namespace { } // namespace

class TestFileUtils : public QObject
{
    Q_OBJECT

private slots:
    void truncateFileBegin_data()
    {
        QTest::addColumn<QByteArray>("content");
        QTest::addColumn<qint64>("count");
        QTest::addColumn<QByteArray>("expected");
        QByteArray large;
        for (int i = 0; i < 10000; ++i) {
            // Repeats every 26 bytes, so a wrong offset shows in the content. Byte 4097 is a 'p',
            // since 4097 = 157 * 26 + 15, and the expected rest is 5903 bytes long.
            large.append(char('a' + i % 26));
        }
        QTest::newRow("zero keeps all") << QByteArray("abcdef") << qint64(0) << QByteArray("abcdef");
        QTest::newRow("head dropped") << QByteArray("abcdef") << qint64(2) << QByteArray("cdef");
        QTest::newRow("exact size empties") << QByteArray("abcdef") << qint64(6) << QByteArray();
        QTest::newRow("beyond size empties") << QByteArray("abcdef") << qint64(60) << QByteArray();
        QTest::newRow("several chunks") << large << qint64(4097) << large.mid(4097);
    }
    void truncateFileBegin()
    {
        QFETCH(QByteArray, content);
        QFETCH(qint64, count);
        QFETCH(QByteArray, expected);
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("f.log"));
        QVERIFY(writeFile(path, content));
        // The result is the count asked for, not the bytes removed: 60 comes back for a file of 6
        // bytes. A result of 0 also stands for failure, as the next two cases show.
        QCOMPARE(FileUtils::truncateFileBegin(path, count), count);
        QCOMPARE(readFile(path), expected);
        QVERIFY(!QFile::exists(path + QStringLiteral(".tmp")));
    }

    void truncateMissingFile()
    {
        QTemporaryDir dir;
        QCOMPARE(FileUtils::truncateFileBegin(dir.filePath(QStringLiteral("none")), 5), qint64(0));
        // A failed call must not create the missing file or leave a temporary one behind.
        QVERIFY(QDir(dir.path()).entryList(QDir::Files).isEmpty());
    }

    void truncateKeepsFileWhenCopyCannotBeMade()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("f.log"));
        QVERIFY(writeFile(path, "keep me"));
        // A folder in the way of the ".tmp" copy.
        QVERIFY(QDir(dir.path()).mkdir(QStringLiteral("f.log.tmp")));
        QCOMPARE(FileUtils::truncateFileBegin(path, 2), qint64(0));
        QCOMPARE(readFile(path), QByteArray("keep me"));
    }

    void removeDirRemovesEverything()
    {
        QTemporaryDir dir;
        const QString root = dir.filePath(QStringLiteral("tree"));
        // Names with a leading dot are hidden on Unix, and QDir lists them only when asked to. A
        // removal that skipped them would leave the folders non-empty.
        QVERIFY(QDir().mkpath(root + QStringLiteral("/a/b/.hidden")));
        QVERIFY(writeFile(root + QStringLiteral("/.dotfile"), "x"));
        QVERIFY(writeFile(root + QStringLiteral("/a/file"), "x"));
        QVERIFY(writeFile(root + QStringLiteral("/a/b/.hidden/deep"), "x"));
        // A link to a folder outside: removed as a link, its target kept.
        const QString outside = dir.filePath(QStringLiteral("outside"));
        QVERIFY(QDir().mkpath(outside));
        QVERIFY(writeFile(outside + QStringLiteral("/kept"), "x"));
        QVERIFY(QFile::link(outside, root + QStringLiteral("/link")));

        QVERIFY(FileUtils::removeDir(root));
        QVERIFY(!QFileInfo::exists(root));
        QVERIFY(QFile::exists(outside + QStringLiteral("/kept")));
    }

    // A path that does not exist counts as removed, so the result is true.
    void removeDirOfMissingPath() { QVERIFY(FileUtils::removeDir(QStringLiteral("/nonexistent/brevant/tree"))); }
};

QTEST_GUILESS_MAIN(TestFileUtils)
#include "tst_fileutils.moc"
