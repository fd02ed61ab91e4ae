#include "engine/storedfilesweep.h"
#include "share/tools/heldfiles.h"
#include "workerfixture.h"

#include <QDir>
#include <QDirIterator>
#include <QtTest>

#include <memory>

using namespace DbTest;
using namespace WorkerFixture;

namespace {

const QDateTime kCutOff = QDateTime::currentDateTimeUtc();
const QDateTime kEarlierRun = kCutOff.addSecs(-3600);

// A stored file of the tree with no row; written by an earlier run unless `now`.
QString looseFile(bool now = false)
{
    const QString path = newAttachmentPath();
    return writeFile(path, "loose") && setLastWritten(path, now ? kCutOff.addSecs(1) : kEarlierRun) ? path : QString();
}

int sweepToEnd(StoredFileSweep* sweep)
{
    int steps = 1;
    while (sweep->step()) {
        ++steps;
    }
    return steps;
}

} // namespace

// The sweep removes the stored files that no row names and that an earlier run wrote, and
// nothing else: not a file a row names (in any form), a compose window holds, or the running
// process has written and not stored yet.
class TestStoredFileSweep : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup() { m_db.reset(); }
    void cleanupTestCase() { removeDatabase(); }
    void removesOnlyOrphans_data();
    void removesOnlyOrphans();
    void unreadableRowsRemoveNothing();

private:
    std::unique_ptr<TestDbManager> m_db;
    int m_email = 0;
};

void TestStoredFileSweep::init()
{
    m_db = freshDatabase();
    QVERIFY(QDir(filesDirPath()).removeRecursively());
    const int account = addAccount(*m_db, QStringLiteral("me@example.org"));
    m_email = addEmail(*m_db, account, Drafts);
    QVERIFY(m_email > 0);
}

void TestStoredFileSweep::removesOnlyOrphans_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<bool>("kept");
    QTest::newRow("no row, an earlier run's") << "orphan" << false;
    QTest::newRow("an attachment's") << "attachment" << true;
    QTest::newRow("a draft's image") << "draft image" << true;
    QTest::newRow("a signature's image") << "signature image" << true;
    QTest::newRow("named by a path, as older rows do") << "path row" << true;
    QTest::newRow("held by a compose window") << "held" << true;
    QTest::newRow("being stored in this run") << "this run" << true;
    QTest::newRow("its row stored while the sweep runs") << "late row" << true;
    QTest::newRow("no stored file's name") << "foreign name" << true;
}

void TestStoredFileSweep::removesOnlyOrphans()
{
    QFETCH(QString, kind);
    QFETCH(bool, kept);
    // The same in every case: an earlier run's orphan beside it goes.
    const QString orphan = looseFile();
    QString file = kind == QLatin1String("this run") ? looseFile(true) : looseFile();
    QVERIFY(!orphan.isEmpty() && !file.isEmpty());
    const auto addRow = [&](Attachment::AttachmentType type) {
        Attachment row(m_email, storedFileRelativePath(file), QStringLiteral("a.png"), type, true);
        return m_db->addAttachment(&row);
    };
    if (kind == QLatin1String("attachment")) {
        QVERIFY(addRow(Attachment::Regular));
    } else if (kind == QLatin1String("draft image")) {
        QVERIFY(addRow(Attachment::Inline));
    } else if (kind == QLatin1String("signature image")) {
        Signature signature(QStringLiteral("s"), QStringLiteral("<p>s</p>"));
        QVERIFY(m_db->addSignature(&signature));
        SignatureImage image(signature.id(), storedFileRelativePath(file), QStringLiteral("i.png"));
        QVERIFY(m_db->addSignatureImage(&image));
    } else if (kind == QLatin1String("path row")) {
        QVERIFY(execBound(*m_db,
            QStringLiteral("INSERT INTO attachment(email_id, relative_file_path, type) VALUES (?, ?, 1)"),
            { m_email, storedFileRelativePath(file) }));
    } else if (kind == QLatin1String("held")) {
        HeldFiles::hold(file);
    } else if (kind == QLatin1String("foreign name")) {
        const QString renamed = QFileInfo(file).path() + QStringLiteral("/notes.txt");
        QVERIFY(QFile::rename(file, renamed));
        file = renamed;
    }

    StoredFileSweep sweep(m_db.get(), kCutOff);
    // The rows are read first, then the folders visited.
    QVERIFY(sweep.step() && sweep.step());
    if (kind == QLatin1String("late row")) {
        QVERIFY(addRow(Attachment::Regular));
    }
    sweepToEnd(&sweep);
    QVERIFY(!sweep.failed());
    QCOMPARE(QFile::exists(file), kept);
    QVERIFY(!QFile::exists(orphan));
    QCOMPARE(sweep.removed(), kept ? 1 : 2);
    if (kind == QLatin1String("held")) {
        HeldFiles::release(file);
        // Let go of, an orphan stays for the next start's sweep.
        QVERIFY(QFile::exists(file));
    }
}

// Rows that cannot be read leave every file where it is; the sweep says it did not finish.
void TestStoredFileSweep::unreadableRowsRemoveNothing()
{
    const QString orphan = looseFile();
    QVERIFY(!orphan.isEmpty());
    QVERIFY(m_db->exec(QStringLiteral("ALTER TABLE signature_images RENAME TO gone")));
    StoredFileSweep sweep(m_db.get(), kCutOff);
    sweepToEnd(&sweep);
    QVERIFY(sweep.failed());
    QCOMPARE(sweep.removed(), 0);
    QVERIFY(QFile::exists(orphan));
}

QTEST_GUILESS_MAIN(TestStoredFileSweep)
#include "tst_storedfilesweep.moc"
