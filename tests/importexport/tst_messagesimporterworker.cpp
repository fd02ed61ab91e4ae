#include "accounttestutils.h"
#include "dovecotserver.h"
#include "enginetestsupport.h"
#include "eventrecorder.h"
#include "fakepop3server.h"
#include "workerfixture.h"
#include "workerrun.h"

#include "engine/deletefromserverworker.h"
#include "engine/mailreceiverworker.h"
#include "importexport/messagesimporterworker.h"
#include "progress.h"
#include "share/bus/eventbus.h"
#include "share/bus/events/deletefromserverevent.h"
#include "share/bus/events/messagereceivedevent.h"

#include <QtTest>

using namespace DbTest;
using namespace ImportExportTest;

namespace {

QByteArray message(int i)
{
    return QStringLiteral("From: Sender %1 <sender%1@example.net>\r\nTo: Pro <pro@example.org>\r\n"
                          "Cc: Copy <copy@example.net>\r\nSubject: imported %1\r\n"
                          "Date: Thu, 04 Mar 2021 10:11:1%1 +0000\r\nMessage-ID: <m%1@example.net>\r\n\r\n"
                          "body %1\r\n")
        .arg(i)
        .toUtf8();
}

} // namespace

class TestMessagesImporterWorker : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();
    void cleanupTestCase() { removeDatabase(); }

    void importsOnceWithServerIds();
    void wrongPasswordFails();
    void importedIdsStayApart();

private:
    // From Dovecot over TLS, or from a plain fake server on `plainPort`.
    WorkerRun runImport(const QString& password, quint16 plainPort = 0);
    QStringList rows(const QString& sql) { return DbTest::rows(*m_db, sql); }

    DovecotServer m_dovecot;
    std::unique_ptr<TestDbManager> m_db;
    std::unique_ptr<EventRecorder> m_events;
    int m_account = 0;
};

void TestMessagesImporterWorker::initTestCase()
{
    EventBus::instance();
    QString error;
    QVERIFY2(m_dovecot.start(&error), qPrintable(error));
}

void TestMessagesImporterWorker::init()
{
    m_db = freshDatabase();
    m_account = addAccount(*m_db, QStringLiteral("pro@example.org"), true, true, 4);
    QVERIFY(m_account > 0);
    m_events = std::make_unique<EventRecorder>();
}

void TestMessagesImporterWorker::cleanup()
{
    // Every announcement went through the bus and was freed by its receiver.
    QTRY_COMPARE(Progress::liveCount(), 0);
    m_events.reset();
    m_db.reset();
}

WorkerRun TestMessagesImporterWorker::runImport(const QString& password, quint16 plainPort)
{
    ConnectionSettings settings;
    settings.setProfileId(m_account);
    settings.setProtocol(ConnectionSettings::Pop3);
    settings.setDirection(ConnectionSettings::Incoming);
    settings.setHost(QStringLiteral("127.0.0.1"));
    settings.setPort(m_dovecot.pop3sPort());
    settings.setUsername(QString::fromLatin1(DovecotServer::kUser));
    settings.setPassword(password);
    settings.setType(ConnectionSettings::SslTls);
    if (plainPort != 0) {
        settings.setPort(plainPort);
        settings.setUsername(QStringLiteral("joe"));
        settings.setType(ConnectionSettings::Plain);
    }
    auto* worker = new MessagesImporterWorker(nullptr);
    worker->setConnectionSettings(settings);
    return runInThread(worker, &MessagesImporterWorker::importFinished, &MessagesImporterWorker::progressChanged);
}

// Five messages become five rows with their server ids, announced as received mail; the
// host is remembered and the senders collected; a second import stores nothing.
void TestMessagesImporterWorker::importsOnceWithServerIds()
{
    for (int i = 1; i <= 5; ++i) {
        QVERIFY(m_dovecot.addMessage(message(i)));
    }
    const WorkerRun run = runImport(QString::fromLatin1(DovecotServer::kPassword));
    QVERIFY(run.finished);
    QVERIFY(run.success);
    QCOMPARE(run.finishedCount, 1);
    QCOMPARE(run.errors, QStringList());
    QCOMPARE(run.progress.mid(0, 5), QStringList({ "1 of 1", "1 of 2", "1 of 3", "1 of 4", "1 of 5" }));
    QCOMPARE(run.progress.last(), QStringLiteral("5 of 5"));

    const QStringList emails = rows(QStringLiteral(
        "SELECT e.subject, e.type, e.is_read, e.is_spam, e.profile_id, u.profile_id, u.uuid <> '', "
        "(SELECT group_concat(a.type || ':' || a.address, ',') FROM address a WHERE a.email_id = e.id) "
        "FROM email e JOIN uuid u ON u.email_id = e.id ORDER BY e.subject"));
    QStringList expected;
    for (int i = 1; i <= 5; ++i) {
        expected << QStringLiteral("imported %1|0|0|0|%2|%2|1|0:Pro <pro@example.org>,1:Copy <copy@example.net>")
                        .arg(i)
                        .arg(m_account);
    }
    QCOMPARE(emails, expected);
    QCOMPARE(rows(QStringLiteral("SELECT DISTINCT uuid FROM uuid")).size(), 5);
    QVERIFY(m_events->waitFor(QStringLiteral("ProgressEvent in finished p=%1 e=5").arg(m_account)));
    QCOMPARE(m_events->events().size(), 5);
    QCOMPARE(rows(QStringLiteral("SELECT count(*) FROM import_servers WHERE host = '127.0.0.1'")),
        QStringList { QStringLiteral("1") });
    QCOMPARE(rows(QStringLiteral("SELECT email_home, display_as FROM contact WHERE address_book_id = 1 AND "
                                 "email_home = 'sender3@example.net'")),
        QStringList { QStringLiteral("sender3@example.net|Sender 3") });

    const WorkerRun again = runImport(QString::fromLatin1(DovecotServer::kPassword));
    QVERIFY(again.success);
    QCOMPARE(again.progress, QStringList());
    QCOMPARE(rows(QStringLiteral("SELECT id FROM email")).size(), 5);
    QCOMPARE(rows(QStringLiteral("SELECT count(*) FROM import_servers WHERE host = '127.0.0.1'")),
        QStringList { QStringLiteral("1") });
}

void TestMessagesImporterWorker::wrongPasswordFails()
{
    const WorkerRun run = runImport(QStringLiteral("wrong"));
    QVERIFY(run.finished);
    QVERIFY(!run.success);
    QCOMPARE(run.finishedCount, 1);
    QCOMPARE(run.errors, QStringList { QStringLiteral("User authentication error occurred - check login and password") });
    QCOMPARE(rows(QStringLiteral("SELECT id FROM email")), QStringList());
}

// Another mailbox numbers its messages as the account's own server does. Its ids are kept apart:
// the account still fetches its own messages of the same ids, deletion on its server names only
// the ids that server gave (an earlier unqualified row counting as its own), and a second import
// finds its ids again.
void TestMessagesImporterWorker::importedIdsStayApart()
{
    FakePop3Server own;
    FakePop3Server other;
    QVERIFY(own.start() && other.start());
    for (const char* uid : { "1", "2" }) {
        own.addMessage(uid, QByteArray("Subject: own ") + uid + "\r\n\r\nown\r\n");
        other.addMessage(uid, QByteArray("Subject: other ") + uid + "\r\n\r\nother\r\n");
    }
    own.addMessage("9", "Subject: own 9\r\n\r\nown\r\n");
    // An account of plain mail on the own server.
    m_account = EngineTest::addPop3Account(*m_db, QStringLiteral("plain@example.org"), own.serverPort());
    QVERIFY(m_account > 0);
    OtherSettings deleteAfter(m_account, true, 14, false);
    QVERIFY(m_db->addOtherSettings(&deleteAfter));
    QVERIFY(WorkerFixture::addUuid(
        *m_db, m_account, WorkerFixture::addEmail(*m_db, m_account, Inbox, QStringLiteral("own 9")), "9"));

    const WorkerRun run = runImport(QStringLiteral("pw"), other.serverPort());
    QVERIFY(run.success);
    const QString mailbox = QStringLiteral("import joe@127.0.0.1:%1 ").arg(other.serverPort());
    QCOMPARE(rows(QStringLiteral("SELECT e.subject, u.uuid FROM email e JOIN uuid u ON u.email_id = e.id ORDER BY u.id")),
        QStringList({ "own 9|9", "other 1|" + mailbox + "1", "other 2|" + mailbox + "2" }));
    QVERIFY(runImport(QStringLiteral("pw"), other.serverPort()).success);
    QCOMPARE(rows(QStringLiteral("SELECT count(*) FROM email")), QStringList { "3" });

    {
        WorkerThread<MailReceiverWorker> receiver;
        QVERIFY(receiver.startAndWait());
        WorkerFixture::publish<MessageReceivedEvent>([this](MessageReceivedEvent& e) { e.setProfileId(m_account); });
        QVERIFY(m_events->waitFor(QStringLiteral("ProgressEvent in finished p=%1 e=0").arg(m_account)));
    }
    QCOMPARE(rows(QStringLiteral("SELECT subject FROM email ORDER BY id")).mid(3),
        QStringList({ "own 1", "own 2" }));

    QVERIFY(m_db->exec(QStringLiteral("UPDATE uuid SET download_date = '2020-01-01T00:00:00.000Z'")));
    DeleteFromServerWorker cleaner;
    cleaner.start();
    WorkerFixture::publish<DeleteFromServerEvent>([this](DeleteFromServerEvent& e) { e.setProfileId(m_account); });
    QTRY_COMPARE_WITH_TIMEOUT(own.uids(), QList<QByteArray>(), 10000);
    QCOMPARE(other.uids(), QList<QByteArray>({ "1", "2" }));
    QCOMPARE(rows(QStringLiteral("SELECT uuid, deleted_from_server FROM uuid ORDER BY id")),
        QStringList({ "9|1", mailbox + "1|0", mailbox + "2|0", "1|1", "2|1" }));
}

QTEST_GUILESS_MAIN(TestMessagesImporterWorker)
#include "tst_messagesimporterworker.moc"
