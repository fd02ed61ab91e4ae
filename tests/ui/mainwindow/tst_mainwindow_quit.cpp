#include "emailfixture.h"
#include "fakepop3server.h"
#include "mainwindowstart.h"
#include "share/tools/controls/dialogseam.h"
#include "ui/mainwindow/mainwindow.h"

#include <QProcess>
#include <QSqlQuery>
#include <QStandardItem>
#include <QtTest>

#include <signal.h>

using namespace DbTest;

// A quit skips no step the user asked for: the folder changes still queued are made before the
// window goes, and what an emptied Trash leaves to do (the server's copies, the rows and files)
// the next start finishes. A logout or a shutdown (SIGTERM) ends the client as its Quit does.
class TestMainWindowQuit : public QObject
{
    Q_OBJECT

private:
    FakeRegistry m_registry;
    QScopedPointer<MainWindow> m_window;

    bool trigger(int account, int folder, const QString& text)
    {
        return triggerFolderEntry(m_window.data(), m_window->profileItem(account)->child(folder - 1), text);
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
};

QTEST_MAIN(TestMainWindowQuit)
#include "tst_mainwindow_quit.moc"
