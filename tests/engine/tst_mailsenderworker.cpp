#include "accounttestutils.h"
#include "encdectestsupport.h"
#include "engine/accountremovals.h"
#include "engine/mailsenderworker.h"
#include "eventrecorder.h"
#include "fakeregistrysetup.h"
#include "fakesmtpserver.h"
#include "filesizelimit.h"
#include "loopbackpair.h"
#include "mime/messagekeystore.h"
#include "pausingproxy.h"
#include "progress.h"
#include "protocols/protocolmanager.h"
#include "share/bus/eventbus.h"
#include "share/bus/events/messagesentevent.h"
#include "share/bus/events/settingschangedevent.h"
#include "share/bus/events/stopmessagesentevent.h"
#include "share/registry/registryreply.h"
#include "trywait.h"
#include "workerfixture.h"
#include "workertestsupport.h"

#include <QFileInfo>
#include <QMutex>
#include <QRegularExpression>
#include <QTcpSocket>
#include <QtTest>

#include <algorithm>

using namespace DbTest;

namespace {

const QString kAddress = QStringLiteral("ann@outside.example");
// What the user is told of a failed message: which one, the cause and what happens next.
const QString kRecipientRefused = QStringLiteral(
    "The message \"refused\" was not sent: the server refused the recipient Bob Roe <bob@outside.example> "
    "(550 5.1.1 no such user). Correct the address in the Outbox; until then it is tried again later.");
const QString kNotBuilt = QStringLiteral("The message \"broken\" was not sent: it could not be prepared for sending "
                                         "(encrypted as it must be). It stays in the Outbox.");
// What becomes of the messages after a failed send cycle, with the stored interval.
const QString kKeptInOutbox = QStringLiteral(
    " Unsent messages stay in the Outbox and are tried again every 300 seconds; choose Update Mailbox to try "
    "again now.");

// Message keys kept in memory, as the engine facade keeps them in the data store.
class MemoryKeyStore : public MessageKeyStore
{
public:
    QByteArray emailKey(int emailId) override
    {
        QMutexLocker locker(&m_mutex);
        return m_keys.value(emailId);
    }
    bool setEmailKey(int emailId, const QByteArray& key) override
    {
        QMutexLocker locker(&m_mutex);
        m_keys.insert(emailId, key);
        return true;
    }

private:
    QMutex m_mutex;
    QHash<int, QByteArray> m_keys;
};

QByteArray subjectOf(const FakeSmtpServer::Message& message)
{
    const QRegularExpressionMatch match
        = QRegularExpression(QStringLiteral("^Subject: (.*)\r$"), QRegularExpression::MultilineOption)
              .match(QString::fromUtf8(message.data));
    return match.hasMatch() ? match.captured(1).toUtf8() : QByteArray();
}

} // namespace

class TestMailSenderWorker : public QObject
{
    Q_OBJECT

private:
    FakeRegistry m_registry;
    MemoryKeyStore m_keys;
    QScopedPointer<EventRecorder> m_recorder;
    QScopedPointer<TestDbManager> m_db;
    QScopedPointer<FakeSmtpServer> m_server;
    QScopedPointer<WorkerThread<MailSenderWorker>> m_thread;

    // An account with first and last name and its outgoing server settings.
    int addAccount(bool service, int type, int port, ConnectionSettings::ProtocolType protocol
        = ConnectionSettings::Smtp, const QString& password = QString::fromLatin1(FakeSmtpServer::kPassword))
    {
        Profile profile(kAddress, QStringLiteral("Ann"), QStringLiteral("Lee"), kAddress, service, true, 0, 0, type);
        if (!m_db->addProfile(&profile)) {
            return 0;
        }
        ConnectionSettings outgoing(profile.id(), protocol, ConnectionSettings::Outgoing,
            QStringLiteral("127.0.0.1"), port, QString::fromLatin1(FakeSmtpServer::kUser), password,
            ConnectionSettings::Plain);
        return m_db->addConnectionSettings(&outgoing) ? profile.id() : 0;
    }

    // An Outbox message to "Bob Roe <bob@outside.example>", Cc "carl@outside.example" (alias not used).
    int addMessage(int profileId, const QString& subject, bool locked = false)
    {
        Email email;
        email.setProfileId(profileId);
        email.setType(Outbox);
        email.setFromAddress(kAddress);
        email.setSubject(subject);
        email.setEmailText(QStringLiteral("Text of ") + subject);
        email.setLocked(locked);
        if (!m_db->addEmail(&email)) {
            return 0;
        }
        Address to(email.id(), QStringLiteral("bob@outside.example"), QStringLiteral("Bob Roe"), Address::To);
        Address cc(email.id(), QStringLiteral("carl@outside.example"), QStringLiteral("Carl"), Address::Cc);
        return m_db->addAddress(&to) && m_db->addAddress(&cc) ? email.id() : 0;
    }

    // "type|read|locked|key" of a stored message.
    QString state(int emailId)
    {
        return rows(*m_db,
            QStringLiteral("SELECT type, is_read, is_locked, ifnull(key, '') FROM email WHERE id = %1").arg(emailId))
            .value(0);
    }

    QList<QByteArray> sentSubjects() const
    {
        QList<QByteArray> subjects;
        for (const FakeSmtpServer::Message& message : m_server->messages()) {
            subjects << subjectOf(message);
        }
        return subjects;
    }

    bool startWorker()
    {
        m_thread.reset(new WorkerThread<MailSenderWorker>);
        return m_thread->startAndWait();
    }

    void publishSend(int profileId, int emailId)
    {
        MessageSentEvent event;
        event.setProfileId(profileId);
        event.setEmailId(emailId);
        EventBus::instance()->publish(event);
    }

    QString step(int profileId, const QString& what, int emailId, const QString& error = QString())
    {
        return QStringLiteral("ProgressEvent out %1 p=%2 e=%3").arg(what).arg(profileId).arg(emailId)
            + (error.isEmpty() ? QString() : QLatin1Char(' ') + error);
    }

private slots:
    void initTestCase()
    {
        m_recorder.reset(new EventRecorder);
        QVERIFY(useFakeRegistry(m_registry));
        m_registry.setDefaultReply(QStringLiteral("FAILED_NOT_EXISTS"));
        BrevantMail::RegistryReply::setSyncReplyWait(50);
        MessageKeyStore::setInstance(&m_keys);
    }

    void cleanupTestCase()
    {
        MessageKeyStore::setInstance(nullptr);
        m_recorder.reset();
        removeDatabase();
    }

    void init()
    {
        freshDatabase(m_db);
        m_server.reset(new FakeSmtpServer);
        m_server->setExtensions({ "AUTH PLAIN LOGIN", "PIPELINING" });
        QVERIFY(m_server->start());
        m_recorder->take();
    }

    // Every step handed through the bus was freed once, by its receiver.
    void cleanup()
    {
        m_thread.reset();
        QVERIFY(m_recorder->flush());
        QCOMPARE(Progress::liveCount(), 0);
        m_server.reset();
        m_db.reset();
    }

    void outboxWalk_data()
    {
        QTest::addColumn<bool>("service");
        QTest::newRow("service account") << true;
        QTest::newRow("external account") << false;
    }

    // One job for the last unlocked message; the others join it while it connects and go
    // first. Sent messages lose their lock, keys and message key; "id=" is kept for a
    // service account only.
    void outboxWalk()
    {
        QFETCH(bool, service);
        m_server->setFinalReply("250 2.0.0 Ok: queued id=copy-%n");
        const int account = addAccount(service, service ? 3 : 2, m_server->serverPort());
        const int first = addMessage(account, QStringLiteral("first"));
        const int second = addMessage(account, QStringLiteral("second"));
        const int locked = addMessage(account, QStringLiteral("locked"), true);
        const int third = addMessage(account, QStringLiteral("third"));
        QVERIFY(account && first && second && locked && third);
        QVERIFY(m_db->setEmailKey(first, QByteArray(64, 'a')));
        PublicKey key(second, EncDecTest::publicKey(0));
        QVERIFY(m_db->addPublicKey(&key));

        QVERIFY(startWorker());
        publishSend(account, 0);
        QVERIFY(m_recorder->waitFor(step(account, "finished", 0)));

        QCOMPARE(m_recorder->events(),
            (QStringList { step(account, "started", 0), step(account, "finished", second),
                step(account, "finished", first), step(account, "finished", third),
                step(account, "finished", 0) }));
        QCOMPARE(m_server->connectionCount(), 1);
        QCOMPARE(sentSubjects(), (QList<QByteArray> { "This message is encrypted", "first", "third" }));
        QCOMPARE(m_server->messages().at(1).mailFrom, QByteArray("MAIL FROM:<ann@outside.example>"));
        QVERIFY(m_server->messages().at(1).data.contains("From: Ann Lee"));

        // The keyed message went out encrypted for the stored key.
        bool ok = false;
        const QByteArray plain = EncDecTest::rawDecrypt(m_server->messages().at(0).data, EncDecTest::privateKey(0), &ok);
        QVERIFY(ok);
        QVERIFY(plain.contains("Subject: second"));

        for (int id : { first, second, third }) {
            QCOMPARE(state(id), QStringLiteral("2|1|0|"));
        }
        // Locked by another party (a window editing it): skipped by the walk, and still locked
        // when the job ended, which unlocks only what it locked.
        QCOMPARE(state(locked), QStringLiteral("1|0|1|"));
        QCOMPARE(rows(*m_db, QStringLiteral("SELECT count(*) FROM public_key")), QStringList { "0" });
        const QStringList expectedIds = service
            ? QStringList { QStringLiteral("%1|%2|copy-1").arg(account).arg(second),
                  QStringLiteral("%1|%2|copy-2").arg(account).arg(first),
                  QStringLiteral("%1|%2|copy-3").arg(account).arg(third) }
            : QStringList();
        QCOMPARE(rows(*m_db, QStringLiteral("SELECT profile_id, email_id, uuid FROM uuid ORDER BY id")), expectedIds);

        // The sender and the recipients are collected; a Cc entry carries no alias.
        QCOMPARE(rows(*m_db, QStringLiteral("SELECT email_home, ifnull(display_as, '') FROM contact ORDER BY id")),
            (QStringList { "ann@outside.example|Ann Lee", "bob@outside.example|Bob Roe", "carl@outside.example|" }));
    }

    // A sent message whose move to Sent is refused stays in the Outbox with the keys it goes out with.
    void failedMoveToSentKeepsKeys()
    {
        const int account = addAccount(false, 2, m_server->serverPort());
        const int keyed = addMessage(account, QStringLiteral("keyed"));
        QVERIFY(account && keyed);
        PublicKey key(keyed, EncDecTest::publicKey(0));
        QVERIFY(m_db->addPublicKey(&key));
        QVERIFY(m_db->exec(QStringLiteral("CREATE TRIGGER fault BEFORE UPDATE ON email WHEN NEW.type = 2 BEGIN "
                                          "SELECT RAISE(ABORT, 'injected'); END")));

        QVERIFY(startWorker());
        publishSend(account, 0);
        QVERIFY(m_recorder->waitFor(step(account, "finished", 0)));
        QVERIFY(m_recorder->events().contains(step(account, "error", keyed, "Update email status failed")));
        QCOMPARE(state(keyed).section('|', 0, 0), QStringLiteral("1"));
        QCOMPARE(rows(*m_db, QStringLiteral("SELECT email_id FROM public_key")), QStringList { QString::number(keyed) });
    }

    // A stored copy's id is the sending account's: another account's row with the same id stays.
    void storedCopyIdOfTheSendingAccount()
    {
        m_server->setFinalReply("250 2.0.0 Ok: queued id=copy-%n");
        const int account = addAccount(true, 3, m_server->serverPort());
        const int other = DbTest::addAccount(*m_db, QStringLiteral("other@outside.example"), true);
        Uuid foreign(other, 0, QStringLiteral("copy-1"), false, QString());
        QVERIFY(m_db->addUuid(&foreign));
        const int message = addMessage(account, QStringLiteral("only"));
        QVERIFY(startWorker());
        publishSend(account, message);
        QVERIFY(m_recorder->waitFor(step(account, "finished", 0)));
        QCOMPARE(rows(*m_db, QStringLiteral("SELECT profile_id, ifnull(email_id, 0), uuid FROM uuid ORDER BY id")),
            (QStringList { QStringLiteral("%1|0|copy-1").arg(other),
                QStringLiteral("%1|%2|copy-1").arg(account).arg(message) }));
    }

    // Named twice, or named while locked, or met locked on an outbox walk: sent once.
    void lockedMessageIsSentOnce()
    {
        const int account = addAccount(false, 2, m_server->serverPort());
        const int message = addMessage(account, QStringLiteral("once"));
        const int locked = addMessage(account, QStringLiteral("locked"), true);
        QVERIFY(startWorker());
        m_thread->inWorker([&](MailSenderWorker* worker) {
            worker->resendMessages(account, message);
            worker->resendMessages(account, message);
            worker->resendMessages(account, locked);
            worker->resendMessages(account, 0);
        });
        QVERIFY(m_recorder->waitFor(step(account, "finished", 0)));
        QVERIFY(m_recorder->flush());
        QCOMPARE(m_recorder->events(),
            (QStringList { step(account, "started", 0), step(account, "finished", message),
                step(account, "finished", 0) }));
        QCOMPARE(sentSubjects(), QList<QByteArray> { "once" });
        // The end of the account's job leaves a lock it did not take.
        QCOMPARE(state(locked), QStringLiteral("1|0|1|"));
    }

    // A refused recipient unlocks the message with the error text; the outbox timer, restarted
    // with the stored interval, sends it again.
    void refusedRecipientThenTimer()
    {
        m_server->setReply("RCPT TO:<bob@outside.example>", "550 5.1.1 no such user");
        const int account = addAccount(false, 2, m_server->serverPort());
        const int message = addMessage(account, QStringLiteral("refused"));
        QVERIFY(startWorker());
        publishSend(account, message);
        QVERIFY(m_recorder->waitFor(step(account, "finished", 0)));
        QCOMPARE(m_recorder->take(),
            (QStringList { step(account, "started", 0), step(account, "error", message, kRecipientRefused),
                step(account, "finished", 0) }));
        QCOMPARE(state(message), QStringLiteral("1|0|0|"));

        m_server->setReply("RCPT TO:<bob@outside.example>", "250 2.1.5 Ok");
        QVERIFY(execBound(*m_db, QStringLiteral("UPDATE app_settings SET check_outbox_time = ?"), { 1 }));
        EventBus::instance()->publish(SettingsChangedEvent());
        QVERIFY(m_recorder->waitFor(step(account, "finished", message), 1, 5000));
        QCOMPARE(state(message), QStringLiteral("2|1|0|"));
        QCOMPARE(sentSubjects(), QList<QByteArray> { "refused" });
    }

    // The connect fails while the messages wait in the job's queue: the cycle ends with the
    // failure the user is shown, once, and none of the messages stays locked.
    void unreachableServer()
    {
        const int account = addAccount(false, 2, closedLocalPort());
        const QList<int> messages { addMessage(account, QStringLiteral("a")), addMessage(account, QStringLiteral("b")),
            addMessage(account, QStringLiteral("c")) };
        QVERIFY(startWorker());
        m_thread->inWorker([&](MailSenderWorker* worker) { worker->resendMessages(account, 0); });
        const QStringList cycle { step(account, "started", 0),
            step(account, "error", 0,
                ProtocolManager::errorText(ProtocolManager::ConnectionError).trimmed() + kKeptInOutbox) };
        QVERIFY(m_recorder->waitFor(cycle.last()));
        QVERIFY(m_recorder->flush());
        QCOMPARE(m_recorder->events(), cycle);
        for (int id : messages) {
            QCOMPARE(state(id), QStringLiteral("1|0|0|"));
        }
    }

    // A message that cannot be encrypted as it must be is failed and never sent; the session
    // goes on with the next one.
    void encryptionFailure()
    {
        const int account = addAccount(false, 2, m_server->serverPort());
        const int broken = addMessage(account, QStringLiteral("broken"));
        const int plain = addMessage(account, QStringLiteral("plain"));
        PublicKey refused(broken, QByteArrayLiteral("-----BEGIN PUBLIC KEY-----\nAAAA\n-----END PUBLIC KEY-----\n"));
        QVERIFY(m_db->addPublicKey(&refused));
        QVERIFY(startWorker());
        publishSend(account, 0);
        QVERIFY(m_recorder->waitFor(step(account, "finished", 0)));
        QCOMPARE(m_recorder->events(),
            (QStringList { step(account, "started", 0), step(account, "error", broken, kNotBuilt),
                step(account, "finished", plain), step(account, "finished", 0) }));
        QCOMPARE(sentSubjects(), QList<QByteArray> { "plain" });
        QCOMPARE(state(broken), QStringLiteral("1|0|0|"));
    }

    // What the user is told when a message cannot go: the cause, and that it stays in the Outbox
    // to be tried again by the timer or, once the cause is gone, at once by a resend request (what
    // Update Mailbox asks for).
    void failureTexts_data()
    {
        QTest::addColumn<QString>("cause");
        QTest::addColumn<bool>("perMessage");
        QTest::addColumn<QString>("text");
        QTest::newRow("disk full, external account")
            << "disk" << true
            << "The message \"big\" was not sent: there is no free space on the disk to build it for sending (or "
               "the program's folder cannot be written). It stays in the Outbox; free some space, then choose "
               "Update Mailbox to send it.";
        QTest::newRow("server down") << "down" << false
                                     << ProtocolManager::errorText(ProtocolManager::ConnectionError).trimmed()
                + kKeptInOutbox;
        QTest::newRow("server shutting down")
            << "421" << false
            << "The mail server 127.0.0.1 refused the connection with this reply: \"421 4.3.2 Service shutting "
               "down\". Try again later; if it persists, ask the mail provider."
                + kKeptInOutbox;
    }

    void failureTexts()
    {
        QFETCH(QString, cause);
        QFETCH(bool, perMessage);
        QFETCH(QString, text);
        const quint16 port = m_server->serverPort();
        const int account = addAccount(false, 2, port);
        const int message = addMessage(account, QStringLiteral("big"));
        // While the disk is "full" files may grow to the database's largest file (its log, before a
        // checkpoint, outgrows db.dat) and some room for its commits; the attachment is larger.
        const auto largestDatabaseFile
            = [] { return std::max(QFileInfo(databasePath()).size(), QFileInfo(databasePath() + "-wal").size()); };
        const qint64 kRoom = 128 * 1024;
        QVERIFY(!WorkerFixture::addAttachment(*m_db, message, QByteArray(int(largestDatabaseFile() + 2 * kRoom), 'x'))
                     .isEmpty());
        QScopedPointer<FileSizeLimit> full;
        // While the server is down its port stays this test's: bound but not listening, it refuses
        // connections, and a server another test starts meanwhile cannot be given it.
        QTcpSocket portHeld;
        if (cause == QLatin1String("disk")) {
            full.reset(new FileSizeLimit(rlim_t(largestDatabaseFile() + kRoom)));
        } else if (cause == QLatin1String("down")) {
            m_server->close();
            QVERIFY(portHeld.bind(QHostAddress::LocalHost, port));
        } else {
            m_server->setGreeting({ "421 4.3.2 Service shutting down" });
        }
        QVERIFY(startWorker());
        publishSend(account, 0);
        const QString failure = step(account, "error", perMessage ? message : 0, text);
        QVERIFY(m_recorder->waitFor(failure));
        full.reset();
        if (perMessage) {
            QVERIFY(m_recorder->waitFor(step(account, "finished", 0)));
        }
        QStringList steps { step(account, "started", 0), failure };
        if (perMessage) {
            steps << step(account, "finished", 0);
        }
        QCOMPARE(m_recorder->take(), steps);
        QCOMPARE(state(message), QStringLiteral("1|0|0|"));
        QVERIFY(sentSubjects().isEmpty());

        // The cause gone, a resend request sends it at once.
        if (!m_server->isListening()) {
            portHeld.abort();
            QVERIFY(m_server->listen(QHostAddress::LocalHost, port));
        }
        m_server->setGreeting({});
        publishSend(account, 0);
        QVERIFY(m_recorder->waitFor(step(account, "finished", message), 1, 60000));
        QCOMPARE(state(message), QStringLiteral("2|1|0|"));
        QCOMPARE(sentSubjects(), QList<QByteArray> { "big" });
    }

    // The stored HIPAA type makes the content builder encrypt under a fresh message key, kept
    // through the message-key store and given to outside recipients.
    void hipaaSender()
    {
        const int account = addAccount(true, 5, m_server->serverPort());
        const int message = addMessage(account, QStringLiteral("hipaa"));
        QVERIFY(startWorker());
        publishSend(account, message);
        QVERIFY(m_recorder->waitFor(step(account, "finished", 0)));
        QCOMPARE(m_recorder->events(),
            (QStringList { step(account, "started", 0), step(account, "finished", message),
                step(account, "finished", 0) }));
        const QByteArray key = m_keys.emailKey(message);
        QCOMPARE(key.size(), 64);
        QCOMPARE(m_server->messages().size(), 1);
        const FakeSmtpServer::Message sent = m_server->messages().first();
        QVERIFY(sent.data.startsWith(EncDecTest::textHeader()));
        QVERIFY(!sent.data.contains("hipaa"));
        QCOMPARE(sent.recipients,
            (QList<QByteArray> { "RCPT TO:<bob@outside.example> KEY=" + key,
                "RCPT TO:<carl@outside.example> KEY=" + key }));
    }

    void refusedLogin()
    {
        const int account = addAccount(false, 2, m_server->serverPort(), ConnectionSettings::Smtp, "wrong");
        const int message = addMessage(account, QStringLiteral("never"));
        QVERIFY(startWorker());
        publishSend(account, message);
        QVERIFY(m_recorder->waitFor(QStringLiteral("AuthErrorEvent p=%1").arg(account)));
        QCOMPARE(m_recorder->events(),
            (QStringList { step(account, "started", 0),
                step(account, "error", 0, ProtocolManager::errorText(ProtocolManager::AuthError) + kKeptInOutbox),
                QStringLiteral("AuthErrorEvent p=%1").arg(account) }));
        QCOMPARE(state(message), QStringLiteral("1|0|0|"));
    }

    // A stop request reaches the account's job: the stopped message is not sent, and the
    // account's outbox is unlocked when the job ends.
    void stopRequest()
    {
        const int account = addAccount(false, 2, m_server->serverPort());
        const int first = addMessage(account, QStringLiteral("first"));
        const int stopped = addMessage(account, QStringLiteral("stopped"));
        QVERIFY(startWorker());
        m_thread->inWorker([&](MailSenderWorker* worker) {
            worker->resendMessages(account, first);
            worker->resendMessages(account, stopped);
            auto stop = QSharedPointer<StopMessageSentEvent>::create();
            stop->setProfileId(account);
            stop->setEmailIdList({ stopped });
            worker->onStopMessageSent(stop);
        });
        QVERIFY(m_recorder->waitFor(step(account, "finished", 0)));
        QVERIFY(!sentSubjects().contains("stopped"));
        QCOMPARE(state(stopped), QStringLiteral("1|0|0|"));
        QCOMPARE(state(first), QStringLiteral("1|0|0|"));
    }

    // An account's removal ends its send job, which writes the account's content files, and waits
    // for it: nothing is sent, the job ends with no failure to tell and its message is free
    // again; while the account is being removed no job of it starts.
    void removalEndsTheJob()
    {
        PausingProxy proxy(m_server->serverPort());
        QVERIFY(proxy.start());
        proxy.pauseAfter(PausingProxy::ToClient, 0);
        QSignalSpy paused(&proxy, &PausingProxy::paused);
        const int account = addAccount(false, 2, proxy.serverPort());
        const int message = addMessage(account, QStringLiteral("held"));
        QVERIFY(startWorker());
        publishSend(account, message);
        QVERIFY(paused.wait(kTryWaitMs));
        QVERIFY(m_recorder->waitFor(step(account, "started", 0)));

        QScopedPointer<QThread> removal(QThread::create([account] { AccountRemovals::begin(account); }));
        removal->start();
        QVERIFY(m_recorder->waitFor(step(account, "finished", 0)));
        QVERIFY(removal->wait(20000));
        QCOMPARE(m_recorder->take(), QStringList({ step(account, "started", 0), step(account, "finished", 0) }));
        QCOMPARE(state(message), QStringLiteral("1|0|0|"));
        QVERIFY(m_server->messages().isEmpty());

        publishSend(account, message);
        QVERIFY(m_recorder->flush());
        // The bus handed the request to the worker before the flush: this call runs after it.
        m_thread->inWorker([](MailSenderWorker*) {});
        QCOMPARE(m_recorder->events(), QStringList());
        QCOMPARE(state(message), QStringLiteral("1|0|0|"));
        AccountRemovals::end(account);
    }

    // Nothing is locked, connected or reported when the message or its account's settings do not serve.
    void nothingHandedOver_data()
    {
        QTest::addColumn<int>("settings"); // 0 SMTP, 1 POP3, -1 none
        QTest::addColumn<bool>("missingMessage");
        QTest::newRow("POP3 outgoing settings") << 1 << false;
        QTest::newRow("no outgoing settings") << -1 << false;
        QTest::newRow("message not stored") << 0 << true;
    }
    void nothingHandedOver()
    {
        QFETCH(int, settings);
        QFETCH(bool, missingMessage);
        const int account = addAccount(false, 2, m_server->serverPort(),
            settings == 1 ? ConnectionSettings::Pop3 : ConnectionSettings::Smtp);
        if (settings < 0) {
            QVERIFY(m_db->removeConnectionSettingsByProfileId(account));
        }
        const int message = addMessage(account, QStringLiteral("stays"));
        QVERIFY(startWorker());
        m_thread->inWorker([&](MailSenderWorker* worker) {
            worker->resendMessages(account, missingMessage ? message + 100 : message);
        });
        QVERIFY(m_recorder->flush());
        QCOMPARE(m_recorder->events(), QStringList());
        QCOMPARE(state(message), QStringLiteral("1|0|0|"));
        QCOMPARE(m_server->connectionCount(), 0);
    }

    void timerInterval_data()
    {
        QTest::addColumn<QString>("change");
        QTest::addColumn<int>("expected");
        QTest::newRow("stored interval") << "UPDATE app_settings SET check_outbox_time = 120" << 120000;
        QTest::newRow("settings unreadable") << "DROP TABLE app_settings" << 300000;
        QTest::newRow("zero") << "UPDATE app_settings SET check_outbox_time = 0" << 300000;
    }
    void timerInterval()
    {
        QFETCH(QString, change);
        QFETCH(int, expected);
        QVERIFY(m_db->exec(change));
        QVERIFY(startWorker());
        int interval = 0;
        m_thread->inWorker([&](MailSenderWorker* worker) { interval = worker->timerInterval(); });
        QCOMPARE(interval, expected);
    }
};

QTEST_GUILESS_MAIN(TestMailSenderWorker)
#include "tst_mailsenderworker.moc"
