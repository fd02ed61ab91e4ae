#include "protocols/protocolmanager.h"

#include <QMetaType>
#include <QtTest>

class TestProtocolManager : public QObject
{
    Q_OBJECT

private slots:
    void errorTexts_data()
    {
        QTest::addColumn<int>("error");
        QTest::addColumn<QString>("text");
        QTest::newRow("0") << 0 << "No error";
        QTest::newRow("1") << 1 << "Internal error occurred";
        QTest::newRow("2") << 2
                           << "Connection error occurred - check server name, port and security type. Also check "
                              "your internet connection. ";
        QTest::newRow("3") << 3 << "Ssl handshake error occurred";
        QTest::newRow("4") << 4 << "User authentication error occurred - check login and password";
        QTest::newRow("5") << 5 << "Mail server abort command";
        QTest::newRow("6") << 6 << "Mail server abort command timed out";
        QTest::newRow("7") << 7 << "Command failed on server side";
        QTest::newRow("8") << 8 << "";
        QTest::newRow("-1") << -1 << "";
    }
    void errorTexts()
    {
        QFETCH(int, error);
        QFETCH(QString, text);
        QCOMPARE(ProtocolManager::errorText(static_cast<ProtocolManager::ProtocolError>(error)), text);
    }

    void errorTravelsThroughQueuedCalls()
    {
        ProtocolManager manager(7);
        QCOMPARE(manager.profileId(), 7);
        QVERIFY(QMetaType::type("ProtocolManager::ProtocolError") != QMetaType::UnknownType);

        // A queued call by signature copies the argument through the registered type.
        QVERIFY(QMetaObject::invokeMethod(
            this, "receive", Qt::QueuedConnection, Q_ARG(ProtocolManager::ProtocolError, ProtocolManager::AuthError)));
        QTRY_COMPARE(m_received, int(ProtocolManager::AuthError));
    }

public slots:
    void receive(ProtocolManager::ProtocolError error) { m_received = error; }

private:
    int m_received = -1;
};

QTEST_GUILESS_MAIN(TestProtocolManager)
#include "tst_protocolmanager.moc"
