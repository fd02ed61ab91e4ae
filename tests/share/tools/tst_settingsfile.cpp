#include "share/tools/inisettings.h"
#include "share/tools/settingsfile.h"
#include "share/tools/settingswriter.h"

#include <QDir>
#include <QFile>
#include <QLockFile>
#include <QSettings>
#include <QSize>
#include <QTemporaryDir>
#include <QtTest>

#include <memory>

// Settings files whose changes are saved off the thread that makes them: the caller never waits for
// the file (here another holder of its lock file, as a busy disk would hold its syncs), every read
// sees the newest values at once, and the values are in the file once the writer has saved them,
// at the latest when its last hold goes.
class TestSettingsFile : public QObject
{
    Q_OBJECT

private:
    QTemporaryDir m_dir;
    int m_files = 0;

    QString newPath() { return m_dir.filePath(QStringLiteral("%1.ini").arg(++m_files)); }

    static QByteArray contentOf(const QString& path)
    {
        QFile file(path);
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }

    // The values as a later start reads them: from the file alone.
    static QVariant fromFile(const QString& path, const QString& key)
    {
        return QSettings(path, IniSettings::format()).value(key);
    }

    static void set(const QString& path, const QString& key, const QVariant& value)
    {
        SettingsFile file(path);
        file.beginGroup(QStringLiteral("Window"));
        file.setValue(key, value);
        file.endGroup();
    }

private slots:
    void initTestCase() { QVERIFY(m_dir.isValid()); }

    void changesAreSavedOffTheCallersThread_data()
    {
        QTest::addColumn<bool>("lastHoldGoes"); // the writer's last hold goes (the end), else it saves by itself
        QTest::newRow("saved while the writer runs") << false;
        QTest::newRow("saved as the last hold goes") << true;
    }

    void changesAreSavedOffTheCallersThread()
    {
        QFETCH(bool, lastHoldGoes);
        const QString path = newPath();
        auto writer = std::make_unique<SettingsWriter>();
        QLockFile busy(path + QStringLiteral(".lock"));
        QVERIFY(busy.tryLock(0));
        set(path, QStringLiteral("Geometry"), QByteArray("\x01\x02\xff", 3));
        set(path, QStringLiteral("Size"), QSize(300, 200));
        set(path, QStringLiteral("Mode"), 0);
        // Set again while the first value waits: the newer one is read and saved.
        set(path, QStringLiteral("Mode"), 1);
        // The caller went on although the file cannot be saved yet; reads see the new values.
        QVERIFY(contentOf(path).isEmpty());
        const SettingsFile read(path);
        QCOMPARE(read.value(QStringLiteral("Window/Geometry")).toByteArray(), QByteArray("\x01\x02\xff", 3));
        QCOMPARE(read.value(QStringLiteral("Window/Size")).toSize(), QSize(300, 200));
        QCOMPARE(read.value(QStringLiteral("Window/Mode")).toInt(), 1);
        QVERIFY(read.contains(QStringLiteral("Window/Mode")));
        QVERIFY(!read.contains(QStringLiteral("Window/Other")));
        busy.unlock();
        if (lastHoldGoes) {
            writer.reset();
        } else {
            SettingsWriter::flush();
        }
        QCOMPARE(fromFile(path, QStringLiteral("Window/Geometry")).toByteArray(), QByteArray("\x01\x02\xff", 3));
        QCOMPARE(fromFile(path, QStringLiteral("Window/Size")).toSize(), QSize(300, 200));
        QCOMPARE(fromFile(path, QStringLiteral("Window/Mode")).toInt(), 1);
        writer.reset();
        // Without a writer a change is saved as it is made, and read from the file.
        set(path, QStringLiteral("Mode"), 2);
        QCOMPARE(fromFile(path, QStringLiteral("Window/Mode")).toInt(), 2);
        QCOMPARE(SettingsFile(path).value(QStringLiteral("Window/Mode")).toInt(), 2);
    }

    // A change the writer could not save (here a folder is in the file's place) stays readable for
    // the run, and is saved with the file's next change once it can be.
    void unsavedChangesStayReadable()
    {
        const QString path = newPath();
        QVERIFY(QDir().mkpath(path));
        SettingsWriter writer;
        set(path, QStringLiteral("Mode"), 5);
        SettingsWriter::flush();
        QCOMPARE(SettingsFile(path).value(QStringLiteral("Window/Mode")).toInt(), 5);
        QVERIFY(QDir().rmdir(path));
        set(path, QStringLiteral("Size"), QSize(1, 2));
        SettingsWriter::flush();
        QCOMPARE(fromFile(path, QStringLiteral("Window/Mode")).toInt(), 5);
        QCOMPARE(fromFile(path, QStringLiteral("Window/Size")).toSize(), QSize(1, 2));
    }
};

QTEST_GUILESS_MAIN(TestSettingsFile)
#include "tst_settingsfile.moc"
