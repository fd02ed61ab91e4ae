#include "accounttestutils.h"
#include "dovecotserver.h"
#include "enginetestsupport.h"
#include "workerrun.h"

#include "importexport/messagesimporterworker.h"
#include "progress.h"
#include "share/bus/eventbus.h"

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

private:
    WorkerRun runImport(const QString& password);
    QStringList rows(const QString& sql) { return DbTest::rows(*m_db, sql); }

    DovecotServer m_dovecot;
    std::unique_ptr<TestDbManager> m_db;
    std::unique_ptr<EngineTest::EventRecorder> m_events;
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
    m_events = std::make_unique<EngineTest::EventRecorder>();
}

void TestMessagesImporterWorker::cleanup()
{
    // Every announcement went through the bus and was freed by its receiver.
    QTRY_COMPARE(Progress::liveCount(), 0);
    m_events.reset();
    m_db.reset();
}

WorkerRun TestMessagesImporterWorker::runImport(const QString& password)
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
    QVERIFY(m_events->waitFor(QStringLiteral("progress in finished %1 5").arg(m_account)));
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

QTEST_GUILESS_MAIN(TestMessagesImporterWorker)
#include "tst_messagesimporterworker.moc"
