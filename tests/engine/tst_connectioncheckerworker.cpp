/*
 * Drives the connection checker from request to result: a ConnectionCheckedEvent published on the
 * bus reaches a worker in its own thread, which connects to a fake POP3 or SMTP server on the
 * loopback address, and the recorder shared by the tests collects the answer as text. The order of
 * calls matters: the worker thread is started and the recorder emptied before a request is
 * published, and the thread is stopped and the recorder flushed before the events are compared.
 * The servers' connection counts show when a session began or ended.
 */
#include "engine/connectioncheckerworker.h"
#include "eventrecorder.h"
#include "fakepop3server.h"
#include "fakesmtpserver.h"
#include "loopbackpair.h"
#include "share/bus/eventbus.h"
#include "share/bus/events/connectioncheckedevent.h"
#include "trywait.h"
#include "workertestsupport.h"

#include <QtTest>

namespace {
enum Server { Pop3Server, SmtpServer, NoServer };
// The test reads these to alter the settings or the fake servers, except for Unreachable: there
// the closed port that comes with NoServer makes the connection fail.
enum Failure { Works, WrongPassword, Unreachable, NoTls, Silent };

// Must match the recorder's text exactly, as whole strings are compared. In the rows below, error
// 0 is success, 1 an invalid protocol, 2 no connection or no answer in time, 3 no TLS and 4 a
// refused login; d is 0 for POP3 and 1 for SMTP.
QString checked(int error, int direction)
{
    return QStringLiteral("ConnectionCheckedResultEvent error=%1 d=%2").arg(error).arg(direction);
}
} // namespace

class TestConnectionCheckerWorker : public QObject
{
    Q_OBJECT

private:
    QScopedPointer<EventRecorder> m_recorder;

private slots:
    void initTestCase() { m_recorder.reset(new EventRecorder); }

    void cleanupTestCase() { m_recorder.reset(); }

    void oneResultPerTest_data()
    {
        QTest::addColumn<int>("server");
        QTest::addColumn<int>("protocol");
        QTest::addColumn<int>("direction"); // of the settings; the result's comes from the protocol
        QTest::addColumn<int>("failure");
        QTest::addColumn<QString>("expected");

        const int pop3 = ConnectionSettings::Pop3;
        const int smtp = ConnectionSettings::Smtp;
        const int in = ConnectionSettings::Incoming;
        const int out = ConnectionSettings::Outgoing;
        QTest::newRow("POP3 ok") << int(Pop3Server) << pop3 << in << int(Works) << checked(0, 0);
        QTest::newRow("SMTP ok") << int(SmtpServer) << smtp << out << int(Works) << checked(0, 1);
        QTest::newRow("POP3 in outgoing settings") << int(Pop3Server) << pop3 << out << int(Works) << checked(0, 0);
        QTest::newRow("POP3 wrong password") << int(Pop3Server) << pop3 << in << int(WrongPassword) << checked(4, 0);
        QTest::newRow("SMTP wrong password") << int(SmtpServer) << smtp << out << int(WrongPassword) << checked(4, 1);
        QTest::newRow("POP3 unreachable") << int(NoServer) << pop3 << in << int(Unreachable) << checked(2, 0);
        QTest::newRow("SMTP unreachable") << int(NoServer) << smtp << out << int(Unreachable) << checked(2, 1);
        // Fails before a connection is made, and the result carries d=0 although the settings say
        // outgoing.
        QTest::newRow("invalid protocol") << int(NoServer) << 7 << out << int(Unreachable) << checked(1, 0);
        QTest::newRow("POP3 STLS refused") << int(Pop3Server) << pop3 << in << int(NoTls) << checked(3, 0);
        QTest::newRow("SMTP STARTTLS not offered") << int(SmtpServer) << smtp << out << int(NoTls) << checked(3, 1);
        // A server that accepts the connection and then stays silent gives the same error 2 as a
        // closed port.
        QTest::newRow("POP3 watchdog") << int(Pop3Server) << pop3 << in << int(Silent) << checked(2, 0);
        QTest::newRow("SMTP watchdog") << int(SmtpServer) << smtp << out << int(Silent) << checked(2, 1);
    }

    // Each test publishes exactly one result: nothing else has arrived once its session is
    // closed and the worker thread has ended (its jobs go with it).
    void oneResultPerTest()
    {
        QFETCH(int, server);
        QFETCH(int, protocol);
        QFETCH(int, direction);
        QFETCH(int, failure);
        QFETCH(QString, expected);

        FakePop3Server pop3;
        FakeSmtpServer smtp;
        // STARTTLS is left out of the list, which the "SMTP STARTTLS not offered" row depends on.
        smtp.setExtensions({ "AUTH PLAIN LOGIN" });
        pop3.setPasswordRefused(failure == WrongPassword);
        if (failure == Silent) {
            pop3.setGreeting(QByteArray());
            smtp.setGreetingWithheld(true);
        }
        // Both servers run whichever one is tested, so the summed counts below would also include
        // a stray connection to the other.
        QVERIFY(pop3.start() && smtp.start());

        ConnectionSettings settings;
        settings.setProtocol(ConnectionSettings::ProtocolType(protocol));
        settings.setDirection(ConnectionSettings::Direction(direction));
        settings.setHost(QStringLiteral("127.0.0.1"));
        settings.setPort(server == Pop3Server ? pop3.serverPort()
                : server == SmtpServer        ? smtp.serverPort()
                                              : closedLocalPort());
        settings.setUsername(QString::fromLatin1(FakeSmtpServer::kUser));
        settings.setPassword(failure == WrongPassword ? QStringLiteral("wrong")
                                                      : QString::fromLatin1(FakeSmtpServer::kPassword));
        settings.setType(failure == NoTls ? ConnectionSettings::StartTls : ConnectionSettings::Plain);

        // The low limit makes the silent rows end soon, as no greeting will ever end them.
        WorkerThread<ConnectionCheckerWorker> thread([](ConnectionCheckerWorker* worker) {
            worker->setTimeoutLimit(300);
        });
        QVERIFY(thread.startAndWait());
        // Drops events left from before this request. Done after publishing, it could throw away
        // the result itself.
        m_recorder->take();
        ConnectionCheckedEvent request;
        request.setConnectionSettings(settings);
        EventBus::instance()->publish(request);

        // Shows that the expected result came, but not that it came alone; the comparison after
        // the flush does that.
        QVERIFY2(m_recorder->waitFor(expected), qPrintable(m_recorder->events().join(", ")));
        // The job has ended its session once the server sees the connection closed.
        const int connections = server == NoServer ? 0 : 1;
        QTRY_COMPARE(pop3.closedCount() + smtp.closedCount(), connections);
        thread.stopAndWait();
        QVERIFY(m_recorder->flush());
        QCOMPARE(m_recorder->events(), QStringList { expected });
        // A second attempt would make this 2 even if it published no result.
        QCOMPARE(pop3.connectionCount() + smtp.connectionCount(), connections);
    }

    // Tests run side by side, each with its own job and its own result.
    void testsRunSideBySide()
    {
        FakePop3Server pop3;
        FakeSmtpServer smtp;
        smtp.setExtensions({ "AUTH PLAIN LOGIN" });
        smtp.setGreetingWithheld(true);
        QVERIFY(pop3.start() && smtp.start());
        WorkerThread<ConnectionCheckerWorker> thread([](ConnectionCheckerWorker* worker) {
            // Has to leave the POP3 test time to finish first, because the order of the two
            // results is compared at the end.
            worker->setTimeoutLimit(1000);
        });
        QVERIFY(thread.startAndWait());
        m_recorder->take();

        // The SMTP test waits for a greeting that never comes while the POP3 test finishes.
        ConnectionCheckedEvent silent;
        silent.setConnectionSettings(ConnectionSettings(0, ConnectionSettings::Smtp, ConnectionSettings::Outgoing,
            QStringLiteral("127.0.0.1"), smtp.serverPort(), QString(), QString(), ConnectionSettings::Plain));
        ConnectionCheckedEvent working;
        working.setConnectionSettings(ConnectionSettings(0, ConnectionSettings::Pop3, ConnectionSettings::Incoming,
            QStringLiteral("127.0.0.1"), pop3.serverPort(), QStringLiteral("u"), QStringLiteral("p"),
            ConnectionSettings::Plain));
        // The silent test goes first on purpose: if the worker ran one test after the other, its
        // error 2 would arrive ahead of the POP3 success and the final comparison would fail.
        EventBus::instance()->publish(silent);
        EventBus::instance()->publish(working);
        // Waits for the later of the two results, so both should be recorded before the thread is
        // stopped.
        QVERIFY(m_recorder->waitFor(checked(2, 1)));
        thread.stopAndWait();
        QVERIFY(m_recorder->flush());
        QCOMPARE(m_recorder->events(), (QStringList { checked(0, 0), checked(2, 1) }));
    }

    // A test still waiting when the thread ends goes with the worker, without a result.
    void threadEndsDuringTest()
    {
        FakeSmtpServer smtp;
        smtp.setGreetingWithheld(true);
        QVERIFY(smtp.start());
        // No short limit is set here, since a timeout before the stop would publish a result and
        // spoil the test.
        WorkerThread<ConnectionCheckerWorker> thread;
        QVERIFY(thread.startAndWait());
        m_recorder->take();
        ConnectionCheckedEvent silent;
        silent.setConnectionSettings(ConnectionSettings(0, ConnectionSettings::Smtp, ConnectionSettings::Outgoing,
            QStringLiteral("127.0.0.1"), smtp.serverPort(), QString(), QString(), ConnectionSettings::Plain));
        EventBus::instance()->publish(silent);
        // The session must be open before the thread is stopped; otherwise the test might never
        // have begun, and an empty event list would prove nothing.
        QTRY_COMPARE(smtp.connectionCount(), 1);
        thread.stopAndWait();
        // The server seeing the close shows that the waiting session really ended with the worker
        // and wasn't left open.
        QTRY_COMPARE(smtp.closedCount(), 1);
        QVERIFY(m_recorder->flush());
        QCOMPARE(m_recorder->events(), QStringList());
    }
};

QTEST_GUILESS_MAIN(TestConnectionCheckerWorker)
#include "tst_connectioncheckerworker.moc"
