/*
 * Checks a server-side TLS socket that chooses its certificate by the server name in the client's
 * first message. SniServer puts that socket behind real QSslSocket clients and the tests read
 * which certificate arrives; the two parsing helpers are also fed captured and hand-made bytes.
 * Clients and servers share this thread, so waiting must keep the event loop running.
 */
#include "share/extsslsocket.h"
#include "testpki.h"
#include "trywait.h"

#include <QRandomGenerator>
#include <QTcpServer>
#include <QtTest>

namespace {
// Hands every connection to an ExtSslSocket with a table of host identities.
class SniServer : public QTcpServer
{
public:
    // Copied into a socket when its connection arrives, so the table has to be filled before
    // clients connect.
    QMap<QString, TestPki::Identity> hosts;
    TestPki::Identity fallback;

protected:
    void incomingConnection(qintptr descriptor) override
    {
        // The server is the parent and so owns the socket. It is not queued as a pending
        // connection, and no one else holds it.
        auto* socket = new ExtSslSocket(this);
        socket->setSocketDescriptor(descriptor);
        socket->setLocalCertificate(fallback.certificate);
        socket->setPrivateKey(fallback.key);
        for (auto it = hosts.cbegin(); it != hosts.cend(); ++it) {
            socket->setHostLocalCertificate(it.key(), it.value().certificate);
            socket->setHostPrivateKey(it.key(), it.value().key);
        }
        // This comes last because the choice is made from the identities set above once the hello
        // arrives.
        socket->startServerEncryption();
    }
};

// The first bytes a TLS client sends, captured by a plain server.
QByteArray captureClientHello(const QString& sniName)
{
    QTcpServer server;
    if (!server.listen(QHostAddress::LocalHost, 0)) {
        return QByteArray();
    }
    QSslSocket client;
    client.setPeerVerifyMode(QSslSocket::VerifyNone);
    // The connection goes to an address while the third argument supplies the name for the hello.
    // Without it Qt falls back on the host, and an IP address is not sent as a server name, so an
    // empty sniName gives a hello without one.
    client.connectToHostEncrypted(QStringLiteral("127.0.0.1"), server.serverPort(), sniName);
    if (!server.waitForNewConnection(5000)) {
        return QByteArray();
    }
    QTcpSocket* peer = server.nextPendingConnection();
    QByteArray data;
    QElapsedTimer clock;
    clock.start();
    // The readiness check also answers true for empty or very short data, so the size test keeps
    // the loop going until the 5-byte record header is there.
    while (!checkSSLPackageReady(data) || data.size() < 5) {
        if (clock.elapsed() > 5000) {
            return QByteArray();
        }
        // The client lives in this thread and sends its hello from the event loop;
        // waitForReadyRead() serves just the peer.
        QCoreApplication::processEvents();
        peer->waitForReadyRead(50);
        data += peer->readAll();
    }
    return data;
}
} // namespace

class TestExtSslSocket : public QObject
{
    Q_OBJECT

private:
    SniServer m_server;
    TestPki::Identity m_mail;
    TestPki::Identity m_org;

private slots:
    void initTestCase()
    {
        m_mail = TestPki::makeCertificate(QStringLiteral("mail.example.com"), {});
        m_org = TestPki::makeCertificate(QStringLiteral("example.org"), {});
        m_server.fallback = TestPki::makeCertificate(QStringLiteral("fallback"), {});
        m_server.hosts.insert(QStringLiteral("mail.example.com"), m_mail);
        m_server.hosts.insert(QStringLiteral("example.org"), m_org);
        QVERIFY(m_server.listen(QHostAddress::LocalHost, 0));
    }

    void picksCertificateByHostName_data()
    {
        QTest::addColumn<QString>("sniName");
        QTest::addColumn<QString>("expectedName");
        QTest::newRow("exact host") << "mail.example.com"
                                    << "mail.example.com";
        QTest::newRow("first label dropped") << "www.example.org"
                                             << "example.org";
        QTest::newRow("unknown host") << "other.example.net"
                                      << "fallback";
        QTest::newRow("no server name") << ""
                                        << "fallback";
    }
    void picksCertificateByHostName()
    {
        QFETCH(QString, sniName);
        QFETCH(QString, expectedName);
        QSslSocket client;
        client.setPeerVerifyMode(QSslSocket::VerifyNone);
        client.connectToHostEncrypted(QStringLiteral("127.0.0.1"), m_server.serverPort(), sniName);
        QTRY_VERIFY(client.isEncrypted());
        QCOMPARE(client.peerCertificate().subjectInfo(QSslCertificate::CommonName).value(0), expectedName);
        // Data after the handshake still flows: the hello was peeked, not consumed.
        client.write("ping");
        // flush() returns false when nothing is left to write, so an empty buffer counts as
        // success too.
        QVERIFY(client.flush() || client.bytesToWrite() == 0);
    }

    void readsServerNameOfClientHello()
    {
        const QByteArray hello = captureClientHello(QStringLiteral("mail.example.com"));
        QVERIFY(hello.size() > 40);
        QVERIFY(checkSSLPackageReady(hello));
        QCOMPARE(getSNI(hello), QStringLiteral("mail.example.com"));
        QVERIFY(getSNI(captureClientHello(QString())).isEmpty());

        // Every cut-short hello and random damage yields no name and no crash.
        for (int size = 0; size < hello.size(); ++size) {
            QVERIFY2(getSNI(hello.left(size)).isEmpty(), qPrintable(QString::number(size)));
        }
        // The fixed seed repeats the same positions and values for hellos of equal size.
        QRandomGenerator random(42);
        for (int round = 0; round < 500; ++round) {
            QByteArray damaged = hello;
            // Positions start at 5, so the record header stays intact and the damage reaches the
            // parsing behind it. The result is not compared, because damage outside the name can
            // leave the name readable.
            damaged[5 + random.bounded(damaged.size() - 5)] = char(random.bounded(256));
            getSNI(damaged);
        }
    }

    void recordReadiness_data()
    {
        QTest::addColumn<QByteArray>("data");
        QTest::addColumn<bool>("ready");
        // Ready means that there is no reason to wait for more, not that a hello is there: too
        // little data to tell counts as ready.
        QTest::newRow("empty") << QByteArray() << true;
        QTest::newRow("short handshake header") << QByteArray("\x16\x03", 2) << true;
        // The header announces 5 bytes, so 5 + 5 = 10 are needed and 7 are here. The next row
        // announces 2, and 5 + 2 = 7 is complete. The lengths are passed explicitly because the
        // data contains zero bytes.
        QTest::newRow("incomplete handshake") << QByteArray("\x16\x03\x01\x00\x05\x01\x02", 7) << false;
        QTest::newRow("complete handshake") << QByteArray("\x16\x03\x01\x00\x02\x01\x02", 7) << true;
        // Announces 0x4000 bytes that are not there, yet is ready: just handshake records, type
        // 0x16, are waited for.
        QTest::newRow("other record type") << QByteArray("\x17\x03\x01\x40\x00", 5) << true;
    }
    void recordReadiness()
    {
        QFETCH(QByteArray, data);
        QFETCH(bool, ready);
        QCOMPARE(checkSSLPackageReady(data), ready);
    }

    void splitsPemChain()
    {
        const QByteArray first = m_mail.certificate.toPem();
        const QByteArray second = m_org.certificate.toPem();
        bool ok = false;
        QList<QSslCertificate> chain = ExtSslSocket::extractCertificatesFromPemChain(first + "\n" + second, &ok);
        QVERIFY(ok);
        QCOMPARE(chain, (QList<QSslCertificate> { m_mail.certificate, m_org.certificate }));

        const QByteArray damaged = "-----BEGIN CERTIFICATE-----\nAAAA\n-----END CERTIFICATE-----\n";
        // One bad block clears ok but does not stop the search: the certificates before and after
        // it are returned in order.
        chain = ExtSslSocket::extractCertificatesFromPemChain(first + damaged + second, &ok);
        QVERIFY(!ok);
        QCOMPARE(chain, (QList<QSslCertificate> { m_mail.certificate, m_org.certificate }));
        // The ok pointer may be null, and text without a certificate gives an empty list.
        QVERIFY(ExtSslSocket::extractCertificatesFromPemChain(" \n ", nullptr).isEmpty());
    }
};

QTEST_MAIN(TestExtSslSocket)
#include "tst_extsslsocket.moc"
