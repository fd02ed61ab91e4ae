#include "share/new_relay/channelpair.h"
#include "share/new_relay/connection.h"
#include "share/new_relay/router.h"
#include "trywait.h"

#include <QSignalSpy>
#include <QtTest>

using namespace Relay;

namespace {

// Records what the router asks of a connection.
class RecordingConnection : public Connection
{
public:
    QStringList calls;
    QList<Channel*> channels;

    // The recorder keeps the channels it is given and has to free them itself.
    ~RecordingConnection() override { qDeleteAll(channels); }

    bool isReady() const override { return true; }
    void close() override { emit closed(); }
    void handshake() override { }
    void startSession() override { }
    void connectTo(quint64, const QByteArray&, Channel*) override { }
    void watchSession(quint64) override { }
    void listening(quint64 sessionId) override { calls << QStringLiteral("listening %1").arg(sessionId); }
    void accept(quint64 sessionId, const QByteArray& serviceId, Channel* channel) override
    {
        channels << channel;
        // Arguments 2 and 3 go in with one call, so a % sign in the service id is not taken for a
        // placeholder. With no error the string ends in a space, as in "accept 2 POP3 ".
        calls << QStringLiteral("accept %1 %2 %3").arg(sessionId).arg(QString(serviceId), channel->lastError());
    }
    void watchedSessionState(quint64 sessionId, bool isOpen) override
    {
        // A bool is formatted as a number, so an open session reads "state 2 1" and a closed one
        // "state 2 0".
        calls << QStringLiteral("state %1 %2").arg(sessionId).arg(isOpen);
    }
    void handleConnection(quint64 sessionId, const QByteArray& serviceId, Channel* channel) override
    {
        channels << channel;
        calls << QStringLiteral("handle %1 %2").arg(sessionId).arg(QString(serviceId));
    }
};

class RecordingService : public Service
{
public:
    QStringList calls;
    QList<Channel*> channels;
    ~RecordingService() override { qDeleteAll(channels); }
    void handleConnection(quint64 sessionId, const QByteArray& serviceId, Channel* channel) override
    {
        channels << channel;
        calls << QStringLiteral("handle %1 %2").arg(sessionId).arg(QString(serviceId));
    }
};

} // namespace

class TestRouter : public QObject
{
    Q_OBJECT

private slots:
    // Adding the owner twice must leave one registration: sessionIdsStartAtTwo expects a
    // connection count of 2 and one answer for each listen.
    void init()
    {
        m_router.reset(new Router);
        m_local.reset(new RecordingService);
        m_router->setLocalService(m_local.data());
        m_owner.reset(new RecordingConnection);
        m_client.reset(new RecordingConnection);
        m_router->addConnection(m_owner.data());
        m_router->addConnection(m_owner.data());
        m_router->addConnection(m_client.data());
    }

    // The router goes first because it was given raw pointers to the other three; freeing those
    // first would leave it with dangling pointers.
    void cleanup()
    {
        m_router.reset();
        m_owner.reset();
        m_client.reset();
        m_local.reset();
    }

    // Ids come from one sequence shared by the connections, so requests from owner, client and
    // owner get 2, 3 and 4.
    void sessionIdsStartAtTwo()
    {
        emit m_owner->listen();
        emit m_client->listen();
        emit m_owner->listen();
        QTRY_COMPARE(m_owner->calls, (QStringList { "listening 2", "listening 4" }));
        QCOMPARE(m_client->calls, QStringList { "listening 3" });
        QCOMPARE(m_router->sessionOwner(2), m_owner.data());
        QCOMPARE(m_router->connectionCount(), 2);
    }

    // An empty ownerCall or localCall means that this party must not be called. The last row asks
    // for session 2, which has an owner, yet expects the local service, because the request
    // arrives as newLocalConnection.
    void routesConnectionRequests_data()
    {
        QTest::addColumn<quint64>("session");
        QTest::addColumn<bool>("local");
        QTest::addColumn<QString>("clientCall");
        QTest::addColumn<QString>("ownerCall");
        QTest::addColumn<QString>("localCall");
        QTest::newRow("session 1 is the local service")
            << quint64(1) << false << "accept 1 POP3 " << QString() << "handle 1 POP3";
        QTest::newRow("an owned session") << quint64(2) << false << "accept 2 POP3 "
                                          << "handle 2 POP3" << QString();
        // For an unknown session the client still gets a channel, with the reason in its
        // lastError().
        QTest::newRow("nobody's session")
            << quint64(9) << false << "accept 9 POP3 Session not found" << QString() << QString();
        QTest::newRow("local request") << quint64(2) << true << "accept 2 POP3 " << QString() << "handle 2 POP3";
    }

    void routesConnectionRequests()
    {
        QFETCH(quint64, session);
        QFETCH(bool, local);
        QFETCH(QString, clientCall);
        QFETCH(QString, ownerCall);
        QFETCH(QString, localCall);
        emit m_owner->listen();
        QTRY_COMPARE(m_owner->calls, QStringList { "listening 2" });
        // Drops the "listening 2" entry so that the comparison below sees just the routed request.
        m_owner->calls.clear();

        if (local) {
            emit m_client->newLocalConnection(session, "POP3");
        } else {
            emit m_client->newConnection(session, "POP3");
        }
        QTRY_COMPARE(m_client->calls, QStringList { clientCall });
        QCOMPARE(m_owner->calls, ownerCall.isEmpty() ? QStringList() : QStringList { ownerCall });
        QCOMPARE(m_local->calls, localCall.isEmpty() ? QStringList() : QStringList { localCall });
    }

    void watches()
    {
        emit m_owner->listen();
        QTRY_COMPARE(m_owner->calls.size(), 1);

        emit m_client->watch(7);
        emit m_client->watch(2);
        QTRY_COMPARE(m_client->calls, (QStringList { "state 7 0", "state 2 1" }));
        m_client->calls.clear();

        // Closing the owner ends session 2, tells its watcher and lowers the connection count from
        // 2 to 1. Session 7 was already reported as closed and gets no second report.
        m_owner->close();
        QTRY_COMPARE(m_client->calls, QStringList { "state 2 0" });
        QVERIFY(!m_router->sessionOwner(2));
        QCOMPARE(m_router->connectionCount(), 1);
    }

    // A watcher that goes away is no longer told anything.
    void closedWatcherIsForgotten()
    {
        RecordingConnection third;
        m_router->addConnection(&third);
        emit m_owner->listen();
        QTRY_COMPARE(m_owner->calls.size(), 1);
        emit m_client->watch(2);
        emit third.watch(2);
        QTRY_COMPARE(third.calls, QStringList { "state 2 1" });
        QTRY_COMPARE(m_client->calls, QStringList { "state 2 1" });
        // The client closes first, so the owner's closing finds just the third connection still
        // watching. Once third has its report, processEvents() delivers whatever is still queued
        // before the client's record is checked.
        m_client->close();
        m_owner->close();
        QTRY_COMPARE(third.calls, (QStringList { "state 2 1", "state 2 0" }));
        QCoreApplication::processEvents();
        QCOMPARE(m_client->calls, QStringList { "state 2 1" });
    }

private:
    QScopedPointer<Router> m_router;
    QScopedPointer<RecordingService> m_local;
    QScopedPointer<RecordingConnection> m_owner;
    QScopedPointer<RecordingConnection> m_client;
};

QTEST_GUILESS_MAIN(TestRouter)
#include "tst_router.moc"
