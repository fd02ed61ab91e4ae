#include "bulkemails.h"
#include "emailfixture.h"
#include "facadetestsupport.h"
#include "fakepop3server.h"
#include "mainwindowstart.h"
#include "share/tools/controls/dialogseam.h"
#include "ui/mainwindow/mainwindow.h"
#include "utils.h"

#include <QProcess>
#include <QSqlQuery>
#include <QStandardItem>
#include <QtTest>

#include <signal.h>

using namespace DbTest;

// A quit skips no step the user asked for: the folder changes still queued are made before the
// window goes, and what an emptied Trash leaves to do (the server's copies, the rows and files)
// the next start finishes. A logout or a shutdown (SIGTERM) ends the client as its Quit does.
// An account's removal cut off by any end (a kill too) is finished by the next start.
class TestMainWindowQuit : public QObject
{
    Q_OBJECT

private:
    FakeRegistry m_registry;
    QScopedPointer<MainWindow> m_window;

    // The client in a process of its own (quitrunner), and the lines it said so far.
    struct Client
    {
        QProcess process;
        QStringList said;

        explicit Client(int account)
        {
            process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
            process.start(QStringLiteral(BREVANT_QUIT_RUNNER), { QString::number(account) });
        }
        const QStringList& saidNow()
        {
            said << QString::fromUtf8(process.readAllStandardOutput()).split('\n', Qt::SkipEmptyParts);
            return said;
        }
        bool signal(int number) { return ::kill(pid_t(process.processId()), number) == 0; }
    };

    // An account to remove, with many messages, some of them with files in the stored-file tree,
    // and received files in its data folder; another account keeps its own.
    struct Removal
    {
        int account = 0;
        int kept = 0;
        QStringList files;
    };

    static bool writeFile(const QString& path, const QByteArray& content)
    {
        QFile file(path);
        return QDir().mkpath(QFileInfo(path).absolutePath()) && file.open(QIODevice::WriteOnly)
            && file.write(content) == content.size();
    }

    static void fillRemoval(Removal* removal)
    {
        QScopedPointer<TestDbManager> db;
        freshDatabase(db);
        removal->kept = addAccount(*db, QStringLiteral("kept@example.org"));
        removal->account = addAccount(*db, QStringLiteral("removed@example.org"));
        QVERIFY(removal->kept > 0 && removal->account > 0);
        Email kept = EmailFixture::message(Inbox, QStringLiteral("kept"), 0, removal->kept);
        QVERIFY(db->addEmail(&kept));
        QVERIFY(fillEmails(*db, 1000, removal->account));
        const QList<int> ids = db->emailIds(removal->account);
        for (int i = 0; i < 100; ++i) {
            const QString path = newAttachmentPath();
            QVERIFY(writeFile(path, "attached " + QByteArray::number(i)));
            Attachment attachment(
                ids.at(i * 10), storedFileRelativePath(path), QStringLiteral("a.bin"), Attachment::Regular, true);
            QVERIFY(db->addAttachment(&attachment));
            removal->files << path;
        }
        for (const char* name : { "in_1", "in_1_dec", "content_1" }) {
            removal->files << getProfileDataDirPath(removal->account) + QLatin1String(name);
            QVERIFY(writeFile(removal->files.last(), "received"));
        }
        ConnectionSettings incoming(removal->account, ConnectionSettings::Pop3, ConnectionSettings::Incoming,
            QStringLiteral("127.0.0.1"), 1, QStringLiteral("joe"), QStringLiteral("pw"), ConnectionSettings::Plain);
        OtherSettings settings(removal->account, false, 14, true);
        CustomFolder folder(removal->account, QStringLiteral("Projects"));
        QVERIFY(
            db->addConnectionSettings(&incoming) && db->addOtherSettings(&settings) && db->addCustomFolder(&folder));
    }

    // Empty when nothing of the removed account is left and the other one keeps its message;
    // else what is left.
    static QStringList leftOf(const Removal& removal)
    {
        TestDbManager db;
        QStringList left;
        for (const char* table :
            { "email", "uuid", "custom_folder", "other_settings", "connection_settings", "profile_removal" }) {
            const QString sql = QStringLiteral("SELECT count(*) FROM %1 WHERE profile_id = %2");
            const QString count = rows(db, sql.arg(QLatin1String(table)).arg(removal.account)).value(0);
            if (count != QLatin1String("0")) {
                left << QStringLiteral("%1: %2 rows").arg(QLatin1String(table), count);
            }
        }
        if (db.profile(removal.account).isValid()) {
            left << QStringLiteral("the account's row");
        }
        // The other account's message has neither.
        for (const char* table : { "attachment", "address" }) {
            if (rows(db, QStringLiteral("SELECT count(*) FROM %1").arg(QLatin1String(table))).value(0)
                != QLatin1String("0")) {
                left << QStringLiteral("%1 rows").arg(QLatin1String(table));
            }
        }
        if (QDir(getProfileDataDirPath(removal.account)).exists()) {
            left << QStringLiteral("the account's folder");
        }
        for (const QString& file : removal.files) {
            if (QFile::exists(file)) {
                left << file;
            }
        }
        if (rows(db, QStringLiteral("SELECT subject FROM email WHERE profile_id = %1").arg(removal.kept))
            != QStringList { QStringLiteral("kept") }) {
            left << QStringLiteral("the other account lost its message");
        }
        return left;
    }

    bool trigger(int account, int folder, const QString& text)
    {
        return triggerFolderEntry(m_window.data(), m_window->profileItem(account)->child(folder - 1), text);
    }

    // Ends the client (quitrunner) as `ending` says ("close", signal names) while the removal
    // of an account is held between its files and its rows, then starts the engine again.
    void endDuringAccountRemoval(const QString& ending)
    {
        Removal removal;
        fillRemoval(&removal);
        if (QTest::currentTestFailed()) {
            return;
        }
        FakeRegistry registry;
        QVERIFY(useFakeRegistry(registry));
        markFirstStartDone();
        {
            Client client(removal.kept);
            QTRY_VERIFY_WITH_TIMEOUT(client.saidNow().contains("started"), 90000);
            client.process.write(QStringLiteral("remove %1\n").arg(removal.account).toUtf8());
            QTRY_VERIFY_WITH_TIMEOUT(client.saidNow().contains("removing"), 60000);
            QVERIFY(!QDir(getProfileDataDirPath(removal.account)).exists());
            QVERIFY(!QFile::exists(removal.files.first()));
            if (ending == QLatin1String("close")) {
                client.process.write("close\n");
            }
            for (const QString& name : ending.split(' ')) {
                if (name != QLatin1String("close")) {
                    QVERIFY(client.signal(name == QLatin1String("TERM") ? SIGTERM
                            : name == QLatin1String("HUP")              ? SIGHUP
                                                                        : SIGKILL));
                }
            }
            QVERIFY(client.process.waitForFinished(60000));
            client.saidNow();
            if (ending == QLatin1String("KILL")) {
                QCOMPARE(client.process.exitStatus(), QProcess::CrashExit);
            } else {
                QCOMPARE(client.process.exitStatus(), QProcess::NormalExit);
                QCOMPARE(client.process.exitCode(), 0);
                QCOMPARE(client.said.mid(client.said.size() - 2), QStringList({ "quitting", "ended" }));
            }
        }
        // Cut off between its files and its rows: recorded, the account still there.
        {
            TestDbManager db;
            QCOMPARE(db.profileRemovals(), QList<int> { removal.account });
            QVERIFY(db.profile(removal.account).isValid());
        }

        const Manager* next = startedManager(90000);
        QVERIFY(next);
        const QStringList left = leftOf(removal);
        delete next;
        QCOMPARE(left, QStringList());
    }

private slots:
    void cleanup()
    {
        m_window.reset();
        DialogSeam::setMessageBoxResponder({});
    }

    void quitDuringEmptyTrash()
    {
        FakePop3Server server;
        QVERIFY(server.start());
        for (const char* uid : { "t1", "t2", "in1", "in2" }) {
            server.addMessage(uid, "Subject: x\r\n\r\nx\r\n");
        }
        int account = 0;
        const auto fill = [&](TestDbManager& db) {
            account = addAccount(db, QStringLiteral("quit@example.org"));
            ConnectionSettings incoming(account, ConnectionSettings::Pop3, ConnectionSettings::Incoming,
                QStringLiteral("127.0.0.1"), server.serverPort(), QStringLiteral("joe"), QStringLiteral("pw"),
                ConnectionSettings::Plain);
            OtherSettings settings(account, false, 14, true);
            QVERIFY(db.addConnectionSettings(&incoming) && db.addOtherSettings(&settings));
            // All read: showing a message writes nothing, so Empty Trash starts at once.
            for (const char* uid : { "t1", "t2", "in1", "in2" }) {
                Email email = EmailFixture::message(Inbox, QLatin1String(uid), 0, account);
                email.setDeleted(uid[0] == 't');
                email.setRead(true);
                Uuid serverId(account, 0, QLatin1String(uid), false, QString());
                QVERIFY(db.addEmail(&email));
                serverId.setEmailId(email.id());
                QVERIFY(db.addUuid(&serverId));
            }
        };
        QVERIFY(startMainWindow(m_registry, m_window, fill));
        DialogSeam::setMessageBoxResponder([](const DialogSeam::MessageBoxRequest&) { return QMessageBox::Yes; });

        // Empty Trash runs, Mark All Unread waits behind it: the quit comes before either ends.
        QVERIFY(trigger(account, MainWindow::StandartFolderTrash, QStringLiteral("Empty Trash")));
        QVERIFY(trigger(account, MainWindow::StandartFolderInbox, QStringLiteral("Mark All Unread")));
        m_window.reset();
        {
            TestDbManager db;
            QCOMPARE(rows(db, QStringLiteral("SELECT subject, is_read, is_completely_removed FROM email ORDER BY id")),
                QStringList({ "t1|1|1", "t2|1|1", "in1|0|0", "in2|0|0" }));
            QCOMPARE(db.pendingServerDeletions(account), QStringList({ "t1", "t2" }));
        }
        QCOMPARE(server.uids().size(), 4);

        // The next start deletes the server's copies and the messages' rows.
        m_window.reset(new MainWindow);
        QTRY_COMPARE_WITH_TIMEOUT(server.uids(), QList<QByteArray>({ "in1", "in2" }), 20000);
        TestDbManager db;
        QTRY_COMPARE_WITH_TIMEOUT(
            rows(db, QStringLiteral("SELECT subject FROM email ORDER BY id")), QStringList({ "in1", "in2" }), 20000);
        QTRY_COMPARE_WITH_TIMEOUT(db.pendingServerDeletions(account), QStringList(), 20000);
    }

    // The client, in a process of its own, gets SIGTERM (a logout, a shutdown) while a change it
    // was asked waits for the database, which this test holds: it ends as its Quit does. The
    // change is stored once the database is free, the engine stops and the database is closed,
    // and the process ends normally.
    void signalEndsTheClientAsQuitDoes()
    {
        int account = 0;
        {
            QScopedPointer<TestDbManager> db;
            freshDatabase(db);
            account = addAccount(*db, QStringLiteral("signal@example.org"));
            QVERIFY(account > 0);
            for (const char* subject : { "m1", "m2" }) {
                Email email = EmailFixture::message(Inbox, QLatin1String(subject), 0, account);
                email.setRead(true);
                QVERIFY(db->addEmail(&email));
            }
        }
        FakeRegistry registry;
        QVERIFY(useFakeRegistry(registry));
        markFirstStartDone();

        QProcess client;
        client.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        QStringList said;
        const auto saidNow = [&client, &said] {
            said << QString::fromUtf8(client.readAllStandardOutput()).split('\n', Qt::SkipEmptyParts);
            return said;
        };
        client.start(QStringLiteral(BREVANT_QUIT_RUNNER), { QString::number(account) });
        QTRY_VERIFY_WITH_TIMEOUT(saidNow().contains("started"), 90000);
        {
            TestDbManager holder;
            QSqlQuery hold(holder.db());
            QVERIFY(hold.exec(QStringLiteral("BEGIN IMMEDIATE")));
            client.write("queue\n");
            QTRY_VERIFY_WITH_TIMEOUT(saidNow().contains("queued"), 20000);
            QCOMPARE(::kill(pid_t(client.processId()), SIGTERM), 0);
            QTRY_VERIFY_WITH_TIMEOUT(saidNow().contains("quitting"), 20000);
            QCOMPARE(rows(holder, QStringLiteral("SELECT is_read FROM email ORDER BY id")), QStringList({ "1", "1" }));
            QVERIFY(hold.exec(QStringLiteral("ROLLBACK")));
        }
        QVERIFY(client.waitForFinished(60000));
        saidNow();
        QCOMPARE(client.exitStatus(), QProcess::NormalExit);
        QCOMPARE(client.exitCode(), 0);
        QCOMPARE(said, QStringList({ "started", "queued", "quitting", "ended" }));
        // Closed: the last connection took the write-ahead log back into the file.
        QVERIFY(!QFile::exists(databasePath() + QStringLiteral("-wal")));
        TestDbManager db;
        QCOMPARE(rows(db, QStringLiteral("SELECT is_read FROM email ORDER BY id")), QStringList({ "0", "0" }));
    }

    // The client is ended while an account with many messages is being removed, its files gone
    // and its rows not yet: by its close button (Quit, answered Yes), by SIGTERM, by SIGTERM and
    // SIGHUP at once (a session's end). It ends by itself with code 0, the removal recorded; the
    // next start of the engine finishes it before the engine starts, and nothing of the account
    // is left, also after that start's sweep.
    void quitDuringAccountRemoval_data()
    {
        QTest::addColumn<QString>("ending");
        QTest::newRow("close button") << "close";
        QTest::newRow("SIGTERM") << "TERM";
        QTest::newRow("SIGTERM and SIGHUP") << "TERM HUP";
    }
    void quitDuringAccountRemoval()
    {
        QFETCH(QString, ending);
        endDuringAccountRemoval(ending);
    }

    // The same, killed: the next start finishes it.
    void killDuringAccountRemoval() { endDuringAccountRemoval(QStringLiteral("KILL")); }
};

QTEST_MAIN(TestMainWindowQuit)
#include "tst_mainwindow_quit.moc"
