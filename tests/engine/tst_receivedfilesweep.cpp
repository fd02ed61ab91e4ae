#include "engine/receivedfilesweep.h"
#include "protocols/receivedfiles.h"
#include "workerfixture.h"

#include <QDir>
#include <QtTest>

#include <memory>

using namespace DbTest;
using namespace WorkerFixture;

namespace {

const QDateTime kCutOff = QDateTime::currentDateTimeUtc();
const QDateTime kEarlierRun = kCutOff.addSecs(-3600);
const QString kOtherMailbox = QStringLiteral("joe@other.example:110");

// A file in the account's data folder, written by an earlier run unless `now`; its path, empty on
// failure.
QString accountFile(int account, const QString& name, bool now = false)
{
    createProfileDirPath(account);
    const QString path = getProfileDataDirPath(account) + name;
    return writeFile(path, "Subject: x\r\n\r\nthe whole message\r\n")
            && setLastWritten(path, now ? kCutOff.addSecs(1) : kEarlierRun)
        ? path
        : QString();
}

void sweepToEnd(ReceivedFileSweep* sweep)
{
    while (sweep->step()) { }
}

} // namespace

// The start-up sweep removes the received files an earlier run left of messages whose server id
// is recorded (a kill between the store's commit and the files' removal), and nothing else.
class TestReceivedFileSweep : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup() { m_db.reset(); }
    void cleanupTestCase() { removeDatabase(); }
    void removesFilesOfRecordedMessages_data();
    void removesFilesOfRecordedMessages();
    void unreadableIdsRemoveNothing();
    void removesFoldersOfAccountsThatAreGone();

private:
    std::unique_ptr<TestDbManager> m_db;
    int m_account = 0;
    int m_other = 0;
};

void TestReceivedFileSweep::init()
{
    QVERIFY(QDir(brevantDataDirPath()).removeRecursively());
    m_db = freshDatabase();
    m_account = addAccount(*m_db, QStringLiteral("me@example.org"));
    m_other = addAccount(*m_db, QStringLiteral("other@example.org"));
    QVERIFY(m_account > 0 && m_other > 0);
}

void TestReceivedFileSweep::removesFilesOfRecordedMessages_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<bool>("kept");
    QTest::newRow("a stored message's") << "stored" << false;
    QTest::newRow("a stored message's decrypted copy") << "decrypted copy" << false;
    QTest::newRow("an imported message's") << "imported" << false;
    QTest::newRow("an undecryptable placeholder's") << "placeholder" << true;
    QTest::newRow("a message not stored (a download to resume)") << "not stored" << true;
    QTest::newRow("written by this run") << "this run" << true;
    QTest::newRow("of another account's server id") << "other account" << true;
    QTest::newRow("not a received file's name") << "foreign name" << true;
}

void TestReceivedFileSweep::removesFilesOfRecordedMessages()
{
    QFETCH(QString, kind);
    QFETCH(bool, kept);
    // The same in every case: beside it, a stored message's file that an earlier run left goes.
    const int stored = addEmail(*m_db, m_account, Inbox);
    QVERIFY(stored > 0 && addUuid(*m_db, m_account, stored, QStringLiteral("left")));
    const QString left = accountFile(m_account, ReceivedFiles::name(m_account, QStringLiteral("left")));
    QVERIFY(!left.isEmpty());

    const QString uid = QStringLiteral("uid-1");
    const int email = addEmail(*m_db, m_account, Inbox);
    QString name = ReceivedFiles::name(m_account, uid);
    if (kind == QLatin1String("imported")) {
        name = ReceivedFiles::name(m_account, uid, Uuid::importedPrefix(kOtherMailbox));
        QVERIFY(addUuid(*m_db, m_account, email, Uuid::importedId(kOtherMailbox, uid)));
    } else if (kind == QLatin1String("placeholder")) {
        Uuid row(m_account, email, uid, true, getProfileDataDirPath(m_account) + name);
        QVERIFY(m_db->addUuid(&row));
    } else if (kind == QLatin1String("other account")) {
        QVERIFY(addUuid(*m_db, m_other, addEmail(*m_db, m_other, Inbox), uid));
    } else if (kind == QLatin1String("foreign name")) {
        name = QStringLiteral("in_") + uid;
        QVERIFY(addUuid(*m_db, m_account, email, uid));
    } else if (kind != QLatin1String("not stored")) {
        QVERIFY(addUuid(*m_db, m_account, email, uid));
    }
    if (kind == QLatin1String("decrypted copy")) {
        name += QStringLiteral("_dec");
    }
    const QString file = accountFile(m_account, name, kind == QLatin1String("this run"));
    QVERIFY(!file.isEmpty());

    ReceivedFileSweep sweep(m_db.get(), kCutOff);
    sweepToEnd(&sweep);
    QVERIFY(!sweep.failed());
    QCOMPARE(QFile::exists(file), kept);
    QVERIFY(!QFile::exists(left));
    QCOMPARE(sweep.removed(), kept ? 1 : 2);
}

// Ids that cannot be read leave every file where it is; the sweep says it did not finish.
void TestReceivedFileSweep::unreadableIdsRemoveNothing()
{
    const int email = addEmail(*m_db, m_account, Inbox);
    QVERIFY(email > 0 && addUuid(*m_db, m_account, email, QStringLiteral("left")));
    const QString left = accountFile(m_account, ReceivedFiles::name(m_account, QStringLiteral("left")));
    QVERIFY(!left.isEmpty());
    QVERIFY(m_db->exec(QStringLiteral("ALTER TABLE uuid RENAME TO gone")));
    ReceivedFileSweep sweep(m_db.get(), kCutOff);
    sweepToEnd(&sweep);
    QVERIFY(sweep.failed());
    QCOMPARE(sweep.removed(), 0);
    QVERIFY(QFile::exists(left));
}

// The folder of an account that no longer exists goes whole, files of this run and other names
// included (what an older release let an import leave after the account's removal); the folder
// of an account whose removal is under way is its removal's, and stays.
void TestReceivedFileSweep::removesFoldersOfAccountsThatAreGone()
{
    const int gone = addAccount(*m_db, QStringLiteral("gone@example.org"));
    QVERIFY(gone > 0 && m_db->removeProfileById(gone));
    QVERIFY(m_db->addProfileRemoval(m_other));
    QStringList goneFiles;
    for (const QString& name : { ReceivedFiles::name(gone, QStringLiteral("u")), QStringLiteral("content_1") }) {
        goneFiles << accountFile(gone, name) << accountFile(gone, name + QStringLiteral("-now"), true);
    }
    QVERIFY(QDir().mkpath(getProfileDataDirPath(gone) + QStringLiteral("sub")));
    goneFiles << accountFile(gone, QStringLiteral("sub/in_x"));
    const QString removing = accountFile(m_other, QStringLiteral("content_2"));
    const QString own = accountFile(m_account, QStringLiteral("content_3"));
    QVERIFY(!goneFiles.contains(QString()) && !removing.isEmpty() && !own.isEmpty());

    ReceivedFileSweep sweep(m_db.get(), kCutOff);
    sweepToEnd(&sweep);
    QVERIFY(!sweep.failed());
    QVERIFY(!QDir(getProfileDataDirPath(gone)).exists());
    QCOMPARE(sweep.removed(), goneFiles.size());
    QVERIFY(QFile::exists(removing));
    QVERIFY(QFile::exists(own));
}

QTEST_GUILESS_MAIN(TestReceivedFileSweep)
#include "tst_receivedfilesweep.moc"
