#include "fakepop3server.h"
#include "trywait.h"

#include "testfiles.h"

#include "protocols/qxtpop3.h"
#include "protocols/qxtpop3_p.h"

#include <QSignalSpy>
#include <QSslSocket>
#include <QTcpServer>
#include <QtTest>

namespace {
// A RETR answer with stuffed lines, a lone dot, a bare LF and its end, then QUIT's answer.
const QByteArray kRetrAnswer = "+OK 70 octets\r\nSubject: cut\r\n\r\nplain\r\n..dot first\r\n..\r\n...\r\nbare LF\n"
                               "last\r\n.\r\n+OK bye\r\n";
const QByteArray kRetrieved = "Subject: cut\r\n\r\nplain\r\n.dot first\r\n.\r\n..\r\nbare LF\nlast\r\n";
// A UIDL answer with blanks and tabs around the words, a third word, a number that is none and
// one too large for an int (both read as 0), a line without its id and a blank one (both
// skipped), an end line with blanks around its dot, then QUIT's answer.
const QByteArray kUidlAnswer = "+OK 6 messages\r\n1 u1\r\n2\tu2 extra\r\n  3   u3  \r\nx u4\r\n5\r\n\r\n"
                               "99999999999 u6\n7 .\r\n .\r\n+OK bye\r\n";
const QStringList kListed { "1 u1", "2 u2", "3 u3", "0 u4", "0 u6", "7 ." };

// A client in its ready state whose answers the test hands it as reads; what it writes goes to a
// listener that never answers.
struct FedClient
{
    FedClient()
    {
        listener.listen(QHostAddress::LocalHost);
        socket.connectToHost(QHostAddress::LocalHost, listener.serverPort());
        connected = socket.waitForConnected(5000);
        pop.setQxtPublic(&client);
        pop.socket = &socket;
        pop.state = QxtPop3Private::Ready;
    }

    QTcpServer listener;
    QSslSocket socket;
    QxtPop3 client;
    QxtPop3Private pop;
    bool connected = false;
};
} // namespace

// The client and its replies on their own, against the scripted server.
class TestQxtPop3 : public QObject
{
    Q_OBJECT

private slots:
    void commandsAndTheirResults()
    {
        FakePop3Server server;
        server.addMessage("u1", "12345\r\n");
        server.addMessage("u2", "abc\r\n");
        QVERIFY(server.start());
        QxtPop3 client;
        client.setStartTlsDisabled(true);
        client.setUsername("joe");
        client.setPassword("pw");
        QSignalSpy answered(&client, &QxtPop3::serverAnswered);
        QSignalSpy authenticated(&client, &QxtPop3::authenticated);
        client.connectToHost(QHostAddress(QHostAddress::LocalHost), server.serverPort());
        // Queued before the greeting: it runs before the login.
        QxtPop3StatReply* stat = client.stat(5000);
        QVERIFY(authenticated.wait(kTryWaitMs));
        QCOMPARE(answered.count(), 1);
        QxtPop3ListReply* list = client.messageList(5000);
        QxtPop3UidlReply* uidl = client.uidl(5000);
        QxtPop3DeleReply* dele = client.deleteMessage(9, 5000);
        QxtPop3ResetReply* reset = client.reset(5000);
        QSignalSpy resetDone(reset, &QxtPop3Reply::finished);
        QVERIFY(resetDone.wait(kTryWaitMs));
        QCOMPARE(reset->status(), QxtPop3Reply::Completed);
        QCOMPARE(
            server.received(), QByteArray("STAT \r\nUSER joe\r\nPASS pw\r\nLIST \r\nUIDL \r\nDELE 9\r\nRSET \r\n"));

        QCOMPARE(stat->status(), QxtPop3Reply::Completed);
        QCOMPARE(stat->count(), 2);
        QCOMPARE(stat->size(), 12);
        QCOMPARE(list->list().size(), 2);
        QCOMPARE(list->list().at(1).id, 2);
        QCOMPARE(list->list().at(1).size, 5);
        QCOMPARE(uidl->uidl().size(), 2);
        QCOMPARE(uidl->uidl().at(0).uid, QString("u1"));
        QCOMPARE(dele->status(), QxtPop3Reply::Error);
        QCOMPARE(dele->error(), QString("-ERR no such message"));

        QxtPop3QuitReply* quit = client.quit(5000);
        QSignalSpy quitDone(quit, &QxtPop3Reply::finished);
        QVERIFY(quitDone.wait(kTryWaitMs));
        QCOMPARE(quitDone.at(0).at(0).toInt(), int(QxtPop3Reply::OK));
    }

    void refusedGreetingWritesNothing()
    {
        FakePop3Server server;
        server.setGreeting("-ERR go away\r\n");
        QVERIFY(server.start());
        QxtPop3 client;
        QSignalSpy disconnected(&client, &QxtPop3::disconnected);
        QSignalSpy answered(&client, &QxtPop3::serverAnswered);
        client.connectToHost(QStringLiteral("127.0.0.1"), server.serverPort());
        QVERIFY(disconnected.wait(kTryWaitMs));
        QCOMPARE(answered.count(), 0);
        QCOMPARE(server.received(), QByteArray());
        QVERIFY(!client.isConnected());
    }

    // A line break or NUL in a credential would end the command and start another:
    // "secret\r\nDELE 1" would delete message 1. Refused before anything is written.
    void unsafeCredentialsSendNothing_data()
    {
        QTest::addColumn<QByteArray>("user");
        QTest::addColumn<QByteArray>("password");
        QTest::addColumn<bool>("startTls");
        QTest::newRow("CR LF and a command in the password")
            << QByteArray("joe") << QByteArray("secret\r\nDELE 1") << false;
        QTest::newRow("LF alone") << QByteArray("joe") << QByteArray("pw\nDELE 1") << false;
        QTest::newRow("CR alone") << QByteArray("joe") << QByteArray("pw\rDELE 1") << false;
        QTest::newRow("NUL") << QByteArray("joe") << QByteArray("pw\0x", 4) << false;
        QTest::newRow("CR LF in the user name") << QByteArray("joe\r\nDELE 1") << QByteArray("pw") << false;
        QTest::newRow("not even STLS") << QByteArray("joe") << QByteArray("secret\r\nDELE 1") << true;
    }
    void unsafeCredentialsSendNothing()
    {
        QFETCH(QByteArray, user);
        QFETCH(QByteArray, password);
        QFETCH(bool, startTls);
        FakePop3Server server;
        server.addMessage("u1", "12345\r\n");
        QVERIFY(server.start());
        QxtPop3 client;
        client.setStartTlsDisabled(!startTls);
        client.setUsername(user);
        client.setPassword(password);
        QSignalSpy refused(&client, &QxtPop3::authenticationFailed);
        QSignalSpy authenticated(&client, &QxtPop3::authenticated);
        QSignalSpy disconnected(&client, &QxtPop3::disconnected);
        client.connectToHost(QHostAddress(QHostAddress::LocalHost), server.serverPort());
        QVERIFY(disconnected.wait(kTryWaitMs));
        QCOMPARE(refused.count(), 1);
        QCOMPARE(authenticated.count(), 0);
        QCOMPARE(server.received(), QByteArray());
        QCOMPARE(server.uids(), QList<QByteArray>({ "u1" }));
    }

    // A reply whose server falls silent times out, and the connection goes with it.
    void silentServerTimesOut()
    {
        FakePop3Server server;
        server.setSilentFrom("UIDL");
        QVERIFY(server.start());
        QxtPop3 client;
        client.setStartTlsDisabled(true);
        client.setTimeoutLimit(200);
        QSignalSpy authenticated(&client, &QxtPop3::authenticated);
        QSignalSpy disconnected(&client, &QxtPop3::disconnected);
        client.connectToHost(QStringLiteral("127.0.0.1"), server.serverPort());
        QVERIFY(authenticated.wait(kTryWaitMs));
        QxtPop3UidlReply* uidl = client.uidl(100000);
        QxtPop3QuitReply* quit = client.quit(3000);
        QSignalSpy finished(uidl, &QxtPop3Reply::finished);
        QVERIFY(finished.wait(kTryWaitMs));
        QCOMPARE(finished.at(0).at(0).toInt(), int(QxtPop3Reply::Timeout));
        QCOMPARE(uidl->status(), QxtPop3Reply::TimedOut);
        QVERIFY(disconnected.wait(kTryWaitMs));
        // The queued QUIT never went out; it ended with the connection.
        QCOMPARE(quit->status(), QxtPop3Reply::Error);
        QVERIFY(!server.received().contains("QUIT"));
    }

    // The message reaches its file whole and un-stuffed wherever one read ends and the next
    // begins, and the answer after its end goes to the next command.
    void retrievalWhereverTheReadsCut_data()
    {
        QTest::addColumn<int>("cut");
        for (int cut = 1; cut < kRetrAnswer.size(); ++cut) {
            QTest::addRow("%d", cut) << cut;
        }
    }
    void retrievalWhereverTheReadsCut()
    {
        QFETCH(int, cut);
        FedClient fed;
        QVERIFY(fed.connected);
        QTemporaryDir dir;
        const QString path = dir.filePath("message");
        fed.pop.capabilities.state = QxtPop3Capabilities::Refused;
        QxtPop3RetrReply retr(1, path, 0, nullptr);
        QxtPop3QuitReply quit(0, nullptr);
        fed.pop.enqueue(&retr);
        fed.pop.enqueue(&quit);

        fed.pop.receive(kRetrAnswer.left(cut));
        fed.pop.receive(kRetrAnswer.mid(cut));
        QCOMPARE(retr.status(), QxtPop3Reply::Completed);
        QCOMPARE(quit.status(), QxtPop3Reply::Completed);
        QCOMPARE(readFile(path), kRetrieved);
    }

    // The same for a listing, which is read in bulk where whole lines lie in a read.
    void listingWhereverTheReadsCut_data()
    {
        QTest::addColumn<int>("cut");
        for (int cut = 1; cut < kUidlAnswer.size(); ++cut) {
            QTest::addRow("%d", cut) << cut;
        }
    }
    void listingWhereverTheReadsCut()
    {
        QFETCH(int, cut);
        FedClient fed;
        QVERIFY(fed.connected);
        QxtPop3UidlReply uidl(0, nullptr);
        QxtPop3QuitReply quit(0, nullptr);
        fed.pop.enqueue(&uidl);
        fed.pop.enqueue(&quit);

        fed.pop.receive(kUidlAnswer.left(cut));
        fed.pop.receive(kUidlAnswer.mid(cut));
        QCOMPARE(uidl.status(), QxtPop3Reply::Completed);
        QCOMPARE(quit.status(), QxtPop3Reply::Completed);
        QStringList listed;
        for (const QxtPop3Reply::UidlInfo& info : uidl.uidl()) {
            listed << QStringLiteral("%1 %2").arg(info.id).arg(info.uid);
        }
        QCOMPARE(listed, kListed);
        // The job takes it whole; the reply keeps no copy.
        const QxtPop3Reply::UidlListing taken = uidl.takeListing();
        listed.clear();
        for (int i = 0; i < taken.size(); ++i) {
            listed << QStringLiteral("%1 %2").arg(taken.entries.at(i).id).arg(taken.uid(i));
        }
        QCOMPARE(listed, kListed);
        QVERIFY(uidl.uidl().isEmpty());
    }
};

QTEST_GUILESS_MAIN(TestQxtPop3)
#include "tst_qxtpop3.moc"
