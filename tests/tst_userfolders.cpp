/*
 * Checks the per-user folder tree that the helpers from utils.h build below Qt's generic data
 * location: where the folders lie, that they get mode 0700 and a settings file 0600, and how
 * stored attachments are named and placed. Qt Test runs the slots in the order they are declared,
 * and they share one tree on disk that nothing here removes. The first slot therefore needs a tree
 * that does not exist yet, while later ones build on folders left by those before.
 */
#include "utils.h"

#include "testfiles.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QSettings>
#include <QStandardPaths>
#include <QtTest>

class TestUserFolders : public QObject
{
    Q_OBJECT

private:
    // Rebuilds the root from Qt's own location, so a wrong root in the helpers shows up as a
    // mismatch. It has no trailing slash; callers add their own.
    QString base() const
    {
        return QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation)
            + QStringLiteral("/BrevantMailClient");
    }

private slots:
    // Has to run before a path helper is called: a tree left from an earlier run would let the
    // isDir and mode checks below pass on old folders.
    void initTestCase()
    {
        // The test runner gives every test its own data location.
        QVERIFY(!QFileInfo::exists(base()));
    }

    void topLevelFolders_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<QString>("relative");
        // The helpers are called while the rows are built, so all seven folders have been asked
        // for before the first row is compared.
        QTest::newRow("config") << configDirPath() << "config/";
        QTest::newRow("logs") << logsDirPath() << "logs/";
        QTest::newRow("data") << brevantDataDirPath() << "data/";
        QTest::newRow("keys") << keyStoreDirPath() << "keys/";
        QTest::newRow("dics") << dictionariesDirPath() << "dics/";
        QTest::newRow("files") << filesDirPath() << "data/files/";
        QTest::newRow("files_") << tempFilesDirPath() << "data/files_/";
    }
    void topLevelFolders()
    {
        QFETCH(QString, path);
        QFETCH(QString, relative);
        // The expected text ends in a slash, which matters because callers append a file name
        // directly, as the settings test does with configDirPath().
        QCOMPARE(path, base() + QLatin1Char('/') + relative);
        QVERIFY(QFileInfo(path).isDir());
        QCOMPARE(unixMode(path), 0700);
        // The root is checked too, since a nested folder can have the right mode while a parent
        // was created with a looser one.
        QCOMPARE(unixMode(base()), 0700);
    }

    void profileFolders()
    {
        const QString path = getProfileDataDirPath(7);
        QCOMPARE(path, base() + QStringLiteral("/data/7/"));
        // Asking for a profile's path must not create the folder; that is left to
        // createProfileDirPath().
        QVERIFY(!QFileInfo::exists(path));
        createProfileDirPath(7);
        QVERIFY(QFileInfo(path).isDir());
        QCOMPARE(unixMode(path), 0700);
        QCOMPARE(tempFilesDirName(), QStringLiteral("files_"));
    }

    // Folders of earlier versions (made with the umask) are closed at start-up;
    // files and links out of the tree are left alone.
    void startUpRepairsLooseFolders()
    {
        const QString deep = base() + QStringLiteral("/data/files/a/b");
        QVERIFY(QDir().mkpath(deep));
        const QString outside = QDir::current().absoluteFilePath(QStringLiteral("outside"));
        QVERIFY(QDir().mkpath(outside));
        QVERIFY(QFile::link(outside, base() + QStringLiteral("/data/link")));
        const QString file = base() + QStringLiteral("/data/file");
        QVERIFY(writeFile(file, "x"));
        // Explicit modes make the starting point independent of the umask. For the link's target
        // and the plain file, 0755 is also the value expected afterwards.
        for (const QString& path : { base(), base() + QStringLiteral("/data"), deep, outside, file }) {
            QVERIFY(::chmod(QFile::encodeName(path).constData(), 0755) == 0);
        }
        QVERIFY(::chmod(QFile::encodeName(base() + QStringLiteral("/data/files")).constData(), 0777) == 0);

        restrictUserFolders();
        for (const QString& path :
            { base(), base() + QStringLiteral("/data"), base() + QStringLiteral("/data/files"), deep }) {
            QCOMPARE(unixMode(path), 0700);
        }
        QCOMPARE(unixMode(outside), 0755);
        QCOMPARE(unixMode(file), 0755);
    }

    void settingsFilesAreOwnerOnly()
    {
        const QString path = configFilePath(QStringLiteral("settings.ini"));
        QCOMPARE(path, configDirPath() + QStringLiteral("settings.ini"));
        {
            // QSettings writes pending changes when it is destroyed, so the inner scope puts the
            // file on disk before its mode is read.
            QSettings settings(path, QSettings::IniFormat);
            settings.setValue(QStringLiteral("key"), QStringLiteral("value"));
        }
        QCOMPARE(QSettings(path, QSettings::IniFormat).value(QStringLiteral("key")).toString(), QStringLiteral("value"));
        QCOMPARE(unixMode(path), 0600);
    }

    void newAttachmentPathLayout()
    {
        static const QRegularExpression kUuid(
            QStringLiteral("^[0-9a-f]{8}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{12}$"));
        QSet<QString> names;
        for (int i = 0; i < 50; ++i) {
            const QString path = newAttachmentPath();
            const QFileInfo info(path);
            const QString name = info.fileName();
            QVERIFY(info.isAbsolute());
            QVERIFY2(kUuid.match(name).hasMatch(), qPrintable(name));
            // A name starting with "3f" must lie in data/files/3/f/, under its full name.
            QCOMPARE(path, base() + QStringLiteral("/data/files/%1/%2/%3").arg(name.at(0)).arg(name.at(1)).arg(name));
            QVERIFY(info.dir().exists());
            QCOMPARE(unixMode(info.absolutePath()), 0700);
            // The folder is made ready but the file is not; creating it is left to the caller.
            QVERIFY(!info.exists());
            names.insert(name);
        }
        // The set drops duplicates, so 50 entries mean that no name came twice.
        QCOMPARE(names.size(), 50);
        // Only first-char/second-char/NAME of the same name is a stored-file path.
        QCOMPARE(
            getAttachmentAbsolutePath(QStringLiteral("3/f/3fNAME")), base() + QStringLiteral("/data/files/3/f/3fNAME"));
        QVERIFY(getAttachmentAbsolutePath(QStringLiteral("3/f/NAME")).isEmpty());
    }

    void collisionDrawsAgain()
    {
        // Both names start with "3f", so they compete for the same folder and differ in the last
        // digit alone.
        const QString taken = QStringLiteral("3f000000-0000-4000-8000-000000000001");
        const QString free = QStringLiteral("3f000000-0000-4000-8000-000000000002");
        QVERIFY(QDir().mkpath(filesDirPath() + QStringLiteral("3/f")));
        QFile existing(filesDirPath() + QStringLiteral("3/f/") + taken);
        QVERIFY(existing.open(QIODevice::WriteOnly));
        existing.close();

        QStringList draws { taken, free };
        int drawn = 0;
        // The first draw hits the existing file and the second is free, so exactly two draws are
        // expected. A third would index past the end of the list.
        const QString path = newAttachmentPath([&] { return draws.at(drawn++); });
        QCOMPARE(drawn, 2);
        QCOMPARE(path, base() + QStringLiteral("/data/files/3/f/") + free);
    }

    void uuidText()
    {
        const QString uuid = createUuid();
        // 32 hex digits and 4 hyphens make 36; with braces it would be 38.
        QCOMPARE(uuid.size(), 36);
        QVERIFY(!uuid.contains(QLatin1Char('{')));
        QVERIFY(uuid != createUuid());
        QCOMPARE(detectPlatform(), QStringLiteral("osx"));
    }

    void createFolderIfNotExists()
    {
        const QString parent = configDirPath();
        // The leading :: is needed because this slot has the same name as the free function and
        // hides it. A missing parent makes the call fail and is not created on the way.
        QVERIFY(!::createFolderIfNotExists(parent + QStringLiteral("missing"), QStringLiteral("x")));
        QVERIFY(!QFileInfo::exists(parent + QStringLiteral("missing")));
        QVERIFY(::createFolderIfNotExists(parent, QStringLiteral("sub")));
        QVERIFY(QFileInfo(parent + QStringLiteral("sub")).isDir());
        // A folder that already exists counts as success.
        QVERIFY(::createFolderIfNotExists(parent, QStringLiteral("sub")));
    }
};

QTEST_GUILESS_MAIN(TestUserFolders)
#include "tst_userfolders.moc"
