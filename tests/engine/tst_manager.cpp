/*
 * Exercises the Manager facade over a freshly made test database and checks both directions of its
 * event-bus traffic: calls that publish command events, and result events that come back as Qt
 * signals. startOn() makes the database, lets the test seed it and then starts the facade, so
 * seeded rows are already there at start-up. Recorded events are compared after
 * EventRecorder::flush() has succeeded. A test that deletes the facade itself must also null
 * m_manager, because cleanup() deletes it again. Start order, thread shutdown, progress records
 * and key access from a second thread are checked as well.
 */
#include "accounttestutils.h"
#include "engine/manager.h"
#include "eventrecorder.h"
#include "facadetestsupport.h"
#include "fakeregistrysetup.h"
#include "loopbackpair.h"
#include "progress.h"
#include "share/bus/eventbus.h"
#include "share/bus/events/autherrorevent.h"
#include "share/bus/events/connectioncheckedevent.h"
#include "share/bus/events/connectioncheckedresultevent.h"
#include "share/bus/events/deletefromserverevent.h"
#include "share/bus/events/messagedecryptedevent.h"
#include "share/bus/events/messagedecryptedresultevent.h"
#include "share/bus/events/messagedeletedevent.h"
#include "share/bus/events/messagereceivedevent.h"
#include "share/bus/events/messagesentevent.h"
#include "share/bus/events/profileupdatedevent.h"
#include "share/bus/events/progressevent.h"
#include "share/bus/events/settingschangedevent.h"
#include "share/bus/events/stopmessagedecryptedevent.h"
#include "share/bus/events/stopmessagereceivedevent.h"
#include "share/bus/events/stopmessagesentevent.h"
#include "trywait.h"

#include <QPointer>
#include <QSignalSpy>
#include <QtConcurrent>
#include <QtTest>

#include <functional>

using namespace DbTest;

namespace {

// Event types handed to EventRecorder. Result and progress events are not among them, so the
// compared lists hold commands, and a stray command of one of these types makes a comparison fail.
const QList<const QMetaObject*> kCommandEvents { &MessageReceivedEvent::staticMetaObject,
    &StopMessageReceivedEvent::staticMetaObject, &SettingsChangedEvent::staticMetaObject,
    &MessageSentEvent::staticMetaObject, &StopMessageSentEvent::staticMetaObject,
    &MessageDecryptedEvent::staticMetaObject, &StopMessageDecryptedEvent::staticMetaObject,
    &ConnectionCheckedEvent::staticMetaObject, &MessageDeletedEvent::staticMetaObject,
    &DeleteFromServerEvent::staticMetaObject };

using Command = std::function<void(Manager*)>;

// One reported step, as a worker hands it over.
void publishStep(int profileId, int emailId, Progress::State state, Progress::Direction direction,
    const QString& error = QString())
{
    // Allocated here and not deleted here: ownership goes with the event, and progressSteps()
    // checks through liveCount() that each step is freed on the receiving side.
    auto* step = new Progress(profileId);
    step->setEmailId(emailId);
    step->setState(state);
    step->setDirection(direction);
    step->setErrorString(error);
    ProgressEvent event;
    event.setProgress(step);
    EventBus::instance()->publish(event);
}

} // namespace

// QTest::addColumn() and QFETCH carry the function through the meta-type system. The macro
// specialises a Qt template, so it has to stand outside the anonymous namespace.
Q_DECLARE_METATYPE(Command)

class TestManager : public QObject
{
    Q_OBJECT

private:
    // The test's own handle on the database, used to seed rows and to look at what the facade
    // wrote.
    QScopedPointer<TestDbManager> m_db;
    Manager* m_manager = nullptr;

    // A fresh database prepared by `prepare`, then the facade of a new run.
    void startOn(const std::function<void(TestDbManager&)>& prepare = {})
    {
        freshDatabase(m_db);
        if (prepare) {
            prepare(*m_db);
        }
        // Started after the seeding because the start itself edits rows, for example clearing
        // is_locked; a row added later would miss that pass.
        m_manager = startedManager();
        QVERIFY(m_manager);
    }

private:
    // The maintenance thread's account-name lookups stay on 127.0.0.1.
    FakeRegistry m_registry;

private slots:
    // Installed once before the first test function, so the fake registry is in place before a
    // facade and its maintenance thread exist.
    void initTestCase() { QVERIFY(useFakeRegistry(m_registry)); }
    void cleanup()
    {
        // The facade goes before the database object, since its threads may still be working on
        // that database. Deleting a null pointer does nothing, which covers the tests that have
        // already shut the facade down.
        delete m_manager;
        m_manager = nullptr;
        m_db.reset();
    }
    void cleanupTestCase() { removeDatabase(); }

    // The facade starts on its own once the event loop runs; stale send locks from a crash
    // are cleared and every server id gets a download date.
    void startClearsStaleLocks()
    {
        int account = 0;
        int otherAccount = 0;
        int locked = 0;
        // Each of the two accounts gets a locked Outbox message, so a clean-up limited to one
        // account would leave a row for the count below to find.
        startOn([&](TestDbManager& db) {
            account = addAccount(db, QStringLiteral("one@example.org"));
            otherAccount = addAccount(db, QStringLiteral("two@example.org"));
            locked = insertEmail(db, account, Outbox, QVariant(QVariant::Int), false, true);
            insertEmail(db, otherAccount, Outbox, QVariant(QVariant::Int), false, true);
            QVERIFY(db.exec(QStringLiteral("INSERT INTO uuid(profile_id, uuid) VALUES (%1, 'a1')").arg(account)));
        });
        QVERIFY(locked);
        QCOMPARE(rows(*m_db, QStringLiteral("SELECT COUNT(*) FROM email WHERE is_locked = 1")),
            QStringList { QStringLiteral("0") });
        // The uuid row was inserted without a download date. SQLite yields 1 for a true IS NOT
        // NULL, so the single "1" means that the start filled the date in.
        QCOMPARE(rows(*m_db, QStringLiteral("SELECT download_date IS NOT NULL FROM uuid")),
            QStringList { QStringLiteral("1") });
        // The facade doubles as the key store. The cast turns the pointer into its base type
        // first, so both sides of the comparison have the same type.
        QCOMPARE(MessageKeyStore::instance(), static_cast<MessageKeyStore*>(m_manager));
        QCOMPARE(Manager::instance(), m_manager);

        // Deleted inside the test to show that the destructor withdraws the key store
        // registration; the null keeps cleanup() from deleting the facade twice.
        delete m_manager;
        m_manager = nullptr;
        QVERIFY(!MessageKeyStore::instance());
    }

    // The migration runs first, in its own thread, and the engine starts only once it has ended.
    void startComesAfterMigration()
    {
        removeDatabase();
        setPasswords(QByteArray(), QByteArray("old password"));
        int account = 0;
        {
            // The scope closes this connection before the facade opens the same file. The database
            // is created while "old password" is current and left marked as not migrated, so the
            // next start has a migration to run.
            TestDbManager db;
            QVERIFY(db.initDb());
            account = addAccount(db, QStringLiteral("kept@example.org"));
            QVERIFY(db.setDbMigrated(0));
        }
        setPasswords(QByteArray("old password"), QByteArray("new password"));
        QStringList order;
        // The facade lives until cleanup(): the connections go with this function.
        QObject context;
        // Taken straight from instance() so that the three connections exist before the event loop
        // runs. The start waits for that loop, so not even migrationStarted can be missed.
        m_manager = Manager::instance();
        connect(m_manager, &Manager::migrationStarted, &context, [&] { order << QStringLiteral("migrationStarted"); });
        connect(
            m_manager, &Manager::migrationFinished, &context, [&] { order << QStringLiteral("migrationFinished"); });
        connect(m_manager, &Manager::started, &context, [&] { order << QStringLiteral("started"); });
        // Waits up to 30 seconds for the third signal, since the migration works in its own
        // thread; the sequence is compared afterwards.
        QTRY_COMPARE_WITH_TIMEOUT(order.size(), 3, 30000);
        QCOMPARE(order, QStringList({ "migrationStarted", "migrationFinished", "started" }));
        // Re-keyed before the facade opened it with the new password.
        QCOMPARE(m_manager->profile(account).email(), QStringLiteral("kept@example.org"));
    }

    // A command given as soon as started() comes is taken by its worker; deleting the facade
    // ends every background thread before it returns.
    void threadsRunUntilShutdown()
    {
        startOn();
        const QList<QThread*> threads = m_manager->backgroundThreads();
        QCOMPARE(threads.size(), 3);
        // Atomic because the lambda runs in whichever thread is ending. The connection must be
        // direct: a queued call would need the main thread's event loop, which is not running
        // while the destructor waits.
        std::atomic<int> finished { 0 };
        for (QThread* thread : threads) {
            QVERIFY(thread->isRunning());
            connect(thread, &QThread::finished, thread, [&finished] { ++finished; }, Qt::DirectConnection);
        }
        // The spy exists before the command is given, so a quick answer is not lost. Nothing
        // listens on the closed port, so the check has to come back with an error, whose exact
        // kind is left open.
        QSignalSpy checked(m_manager, &Manager::connectionChecked);
        m_manager->checkConnection(ConnectionSettings(0, ConnectionSettings::Pop3, ConnectionSettings::Incoming,
            QStringLiteral("127.0.0.1"), closedLocalPort(), QStringLiteral("u"), QStringLiteral("p"),
            ConnectionSettings::Plain));
        QVERIFY(checked.wait(kTryWaitMs));
        QCOMPARE(checked.at(0).at(0).value<ConnectionSettings::Direction>(), ConnectionSettings::Incoming);
        QVERIFY(checked.at(0).at(1).value<ProtocolManager::ProtocolError>() != ProtocolManager::NoError);

        // The counter is read right after the delete with no further waiting, so a value of 3
        // means that the destructor waited for the threads itself.
        delete m_manager;
        m_manager = nullptr;
        QCOMPARE(finished.load(), 3);
    }

    void commands_data()
    {
        // Each row pairs one facade call with the exact event text expected from it. In that text
        // p= is the account id, e= a message id and ids= a list of message ids.
        QTest::addColumn<Command>("command");
        QTest::addColumn<QStringList>("published");
        // The Command parameter turns each lambda into the column's declared type. Streaming a
        // bare lambda would fail, because QtTest checks the type of a value against its column.
        auto row = [](const char* name, Command command, const QStringList& published) {
            QTest::newRow(name) << command << published;
        };
        row("updateMailbox", [](Manager* m) { m->updateMailbox(3); }, { "MessageReceivedEvent p=3" });
        row("stopMessageReceiving", [](Manager* m) { m->stopMessageReceiving(3); },
            { "StopMessageReceivedEvent p=3" });
        row("updateCheckMailboxAndResendTimers", [](Manager* m) { m->updateCheckMailboxAndResendTimers(); },
            { "SettingsChangedEvent" });
        row("sendMessage", [](Manager* m) { m->sendMessage(3, 17); }, { "MessageSentEvent p=3 e=17" });
        // Resending names no single message, so the event carries e=0, unlike sendMessage(3, 17),
        // which gives e=17.
        row("resendEmailsByProfile", [](Manager* m) { m->resendEmailsByProfile(4); }, { "MessageSentEvent p=4 e=0" });
        row("stopMessage", [](Manager* m) { m->stopMessage(3, { 5, 6 }); }, { "StopMessageSentEvent p=3 ids=5,6" });
        row("retryDecryptMessages", [](Manager* m) { m->retryDecryptMessages(2); }, { "MessageDecryptedEvent p=2" });
        row("stopDecryptMessagesFor", [](Manager* m) { m->stopDecryptMessagesFor(2); },
            { "StopMessageDecryptedEvent p=2" });
        row("stopDecryptMessages: every account", [](Manager* m) { m->stopDecryptMessages(); },
            { "StopMessageDecryptedEvent p=0" });
        // The expected text holds host, port and direction; d=1 is ConnectionSettings::Outgoing as
        // a number.
        row("checkConnection",
            [](Manager* m) {
                m->checkConnection(ConnectionSettings(0, ConnectionSettings::Smtp, ConnectionSettings::Outgoing,
                    QStringLiteral("smtp.example.org"), 587, QStringLiteral("u"), QStringLiteral("p"),
                    ConnectionSettings::StartTls));
            },
            { "ConnectionCheckedEvent smtp.example.org:587 d=1" });
    }
    void commands()
    {
        QFETCH(Command, command);
        QFETCH(QStringList, published);
        // Nothing is seeded, so the ids in the table belong to no row the test made, and these
        // commands must publish without needing one.
        startOn();
        // Created after the start, so that the compared list holds what the command publishes and
        // not what the start does.
        EventRecorder tap(kCommandEvents);
        command(m_manager);
        QVERIFY(tap.flush());
        QCOMPARE(tap.events(), published);
    }

    // removeEmail marks the message and tells the cleaner; the server clean-ups publish only
    // when the account's settings row asks for them.
    void gatedCommands()
    {
        int account = 0;
        int message = 0;
        startOn([&](TestDbManager& db) {
            account = addAccount(db, QStringLiteral("one@example.org"));
            message = insertEmail(db, account, Inbox);
        });
        EventRecorder tap(kCommandEvents);

        // An unknown message id is refused and publishes nothing. The two server clean-ups also
        // stay silent, because the account has no settings row yet.
        QVERIFY(!m_manager->removeEmail(message + 100));
        m_manager->removeOldEmailsFromServer(account);
        m_manager->removeEmailFromServer(account, message);
        QVERIFY(tap.flush());
        QCOMPARE(tap.take(), QStringList());

        QVERIFY(m_manager->removeEmail(message));
        QCOMPARE(rows(*m_db, QStringLiteral("SELECT is_completely_removed FROM email WHERE id = %1").arg(message)),
            QStringList { QStringLiteral("1") });
        // Delete-after is on and delete-trashed is off. The expected DeleteFromServerEvent
        // therefore has empty ids=: it comes from removeOldEmailsFromServer(), while the call that
        // passes the message id adds nothing.
        OtherSettings settings(account, true, 14, false);
        QVERIFY(m_manager->addOtherSettings(&settings));
        m_manager->removeOldEmailsFromServer(account);
        m_manager->removeEmailsFromServer(account, { message });
        QVERIFY(tap.flush());
        // take() also empties the record, so each phase is compared with its own events.
        // MessageDeletedEvent comes first because removeEmail() ran before the clean-ups.
        QCOMPARE(tap.take(), QStringList({ QStringLiteral("MessageDeletedEvent p=%1").arg(account),
                                 QStringLiteral("DeleteFromServerEvent p=%1 ids=").arg(account) }));

        // Both switches are now reversed, so the same pair of calls gives the opposite result: the
        // old-mail clean-up is silent and the single event names the message.
        settings = m_manager->otherSettings(account);
        settings.setDeleteAfterActive(false);
        settings.setDeleteTrashedActive(true);
        QVERIFY(m_manager->editOtherSettings(settings));
        m_manager->removeOldEmailsFromServer(account);
        m_manager->removeEmailFromServer(account, message);
        QVERIFY(tap.flush());
        QCOMPARE(tap.take(), QStringList { QStringLiteral("DeleteFromServerEvent p=%1 ids=%2").arg(account).arg(message) });
    }

    void resultsBecomeSignals()
    {
        startOn();
        QSignalSpy checked(m_manager, &Manager::connectionChecked);
        QSignalSpy authError(m_manager, &Manager::authError);
        QSignalSpy decrypted(m_manager, &Manager::messageDecrypted);
        QSignalSpy decryptFinished(m_manager, &Manager::decryptFinished);
        QSignalSpy renamed(m_manager, &Manager::renameProfile);
        EventBus* bus = EventBus::instance();

        ConnectionCheckedResultEvent result;
        result.setDirection(ConnectionSettings::Outgoing);
        result.setError(ProtocolManager::AuthError);
        bus->publish(result);
        AuthErrorEvent auth;
        auth.setProfileId(4);
        bus->publish(auth);
        // With an email id set, the result becomes messageDecrypted; the next event, which has an
        // account but no email id, becomes decryptFinished for account 2.
        MessageDecryptedResultEvent one;
        one.setProfileId(2);
        one.setEmailId(9);
        bus->publish(one);
        MessageDecryptedResultEvent end;
        end.setProfileId(2);
        bus->publish(end);
        ProfileUpdatedEvent updated;
        Profile account(7, QStringLiteral("n"), QStringLiteral("Ann"), QStringLiteral("Lee"),
            QStringLiteral("ann@example.org"), true, true, 0, 0, 3);
        updated.setProfile(account);
        bus->publish(updated);

        // The profile update was published last. The test relies on delivery in order, so once its
        // signal has arrived the earlier ones can be checked without waiting.
        QTRY_COMPARE(renamed.count(), 1);
        QCOMPARE(checked.count(), 1);
        QCOMPARE(checked.at(0).at(0).value<ConnectionSettings::Direction>(), ConnectionSettings::Outgoing);
        QCOMPARE(checked.at(0).at(1).value<ProtocolManager::ProtocolError>(), ProtocolManager::AuthError);
        QCOMPARE(authError.count(), 1);
        QCOMPARE(authError.at(0).at(0).toInt(), 4);
        QCOMPARE(decrypted.count(), 1);
        // The signal puts the email id before the account id: email 9 of account 2 gives { 9, 2 }.
        QCOMPARE(decrypted.at(0), QVariantList({ 9, 2 }));
        QCOMPARE(decryptFinished.count(), 1);
        QCOMPARE(decryptFinished.at(0).at(0).toInt(), 2);
        const Profile renamedAccount = renamed.at(0).at(0).value<Profile>();
        QCOMPARE(renamedAccount.id(), 7);
        QCOMPARE(renamedAccount.firstName(), QStringLiteral("Ann"));
    }

    // Every reported step is freed once; each account keeps one record, which replays the steps
    // in order; a record first made by a step carries that step's values.
    void progressSteps()
    {
        startOn();
        // The count covers the live Progress objects of the whole process, so later checks use the
        // difference from this baseline.
        const int before = Progress::liveCount();
        Progress* first = m_manager->profileProgress(1);
        QCOMPARE(m_manager->profileProgress(1), first);
        QStringList seen;
        // A failed check leaves the facade, and so the record, to cleanup().
        QObject context;
        connect(first, &Progress::incomingStarted, &context,
            [&](int id) { seen << QStringLiteral("in started %1").arg(id); });
        connect(first, &Progress::incomingFinished, &context,
            [&](int id) { seen << QStringLiteral("in finished %1").arg(id); });
        connect(first, &Progress::outgoingError, &context,
            [&](int id, const QString& text) { seen << QStringLiteral("out error %1 %2").arg(id).arg(text); });

        // Four of the five steps belong to account 1, so seen gets four entries. The started
        // signal carries the account id (1), while finished and error carry the step's email id
        // (12, 5 and 0).
        publishStep(1, 0, Progress::ProgressStarted, Progress::Incoming);
        publishStep(1, 12, Progress::ProgressFinished, Progress::Incoming);
        publishStep(2, 30, Progress::ProgressError, Progress::Outgoing, QStringLiteral("Failed to send message"));
        publishStep(1, 5, Progress::ProgressError, Progress::Outgoing, QStringLiteral("refused"));
        publishStep(1, 0, Progress::ProgressFinished, Progress::Incoming);
        QTRY_COMPARE(seen.size(), 4);
        QCOMPARE(seen, QStringList({ "in started 1", "in finished 12", "out error 5 refused", "in finished 0" }));
        // Two records (accounts 1 and 2) outlive the five steps.
        QCOMPARE(Progress::liveCount(), before + 2);

        // Account 2's record was made by its error step before being asked for here, so this call
        // returns that record and the live count stays the same.
        Progress* second = m_manager->profileProgress(2);
        QCOMPARE(second->emailId(), 30);
        QCOMPARE(second->errorString(), QStringLiteral("Failed to send message"));
        QCOMPARE(second->direction(), Progress::Outgoing);
        QCOMPARE(Progress::liveCount(), before + 2);

        // The records belong to the facade, so deleting it brings the count back to the baseline.
        delete m_manager;
        m_manager = nullptr;
        QCOMPARE(Progress::liveCount(), before);
    }

    // The content builder reaches the keys from the sending thread: that thread uses a
    // connection of its own while the GUI thread keeps using the facade's.
    void messageKeys()
    {
        int message = 0;
        startOn([&](TestDbManager& db) { message = insertEmail(db, addAccount(db, QStringLiteral("h@example.org")), Outbox); });
        // A message without a key yields an empty array.
        QCOMPARE(m_manager->emailKey(message), QByteArray());
        const QByteArray key = QByteArray("0123456789abcdef").repeated(4);
        MessageKeyStore* store = MessageKeyStore::instance();
        // result() blocks until the pool thread has written the key, so the read that follows on
        // the GUI thread must already see it.
        QVERIFY(QtConcurrent::run([store, message, key] { return store->setEmailKey(message, key); }).result());
        QCOMPARE(m_manager->emailKey(message), key);
        QCOMPARE(QtConcurrent::run([store, message] { return store->emailKey(message); }).result(), key);
        // Storing an empty key clears the old one, and the change must show on the other thread's
        // connection as well.
        QVERIFY(m_manager->setEmailKey(message, QByteArray()));
        QCOMPARE(QtConcurrent::run([store, message] { return store->emailKey(message); }).result(), QByteArray());
    }
};

// Provides main() with an application object, which the event-driven tests need. The moc output is
// included below because the Q_OBJECT class is defined in a .cpp file.
QTEST_MAIN(TestManager)
#include "tst_manager.moc"
