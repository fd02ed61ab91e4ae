#include "share/certificategenerator.h"
#include "testpki.h"

#include <QtTest>

#include <tuple>
#include <utility>

#include <openssl/err.h>

namespace {
// A fresh key and its self-signed certificate.
std::pair<QSslCertificate, QSslKey> pair()
{
    const TestPki::Identity identity = TestPki::makeCertificate(QStringLiteral("localhost"), {});
    return { identity.certificate, identity.key };
}
} // namespace

class TestCertificateGenerator : public QObject
{
    Q_OBJECT

private slots:
    void keyMatchesOnlyItsCertificate()
    {
        QSslCertificate cert1, cert2;
        QSslKey key1, key2;
        std::tie(cert1, key1) = pair();
        std::tie(cert2, key2) = pair();

        QVERIFY(CertificateGenerator::isPrivateKeyCorrespondsToCertificate(cert1, key1));
        QVERIFY(CertificateGenerator::isPrivateKeyCorrespondsToCertificate(cert2, key2));
        QVERIFY(!CertificateGenerator::isPrivateKeyCorrespondsToCertificate(cert1, key2));
        QVERIFY(!CertificateGenerator::isPrivateKeyCorrespondsToCertificate(cert2, key1));
        // A mismatch leaves nothing on OpenSSL's error queue for the next TLS call.
        QCOMPARE(ERR_peek_error(), 0UL);

        // The public half is not a private key; null inputs never match.
        const QSslKey publicKey(cert1.publicKey());
        QVERIFY(!CertificateGenerator::isPrivateKeyCorrespondsToCertificate(cert1, publicKey));
        QVERIFY(!CertificateGenerator::isPrivateKeyCorrespondsToCertificate(QSslCertificate(), key1));
        QVERIFY(!CertificateGenerator::isPrivateKeyCorrespondsToCertificate(cert1, QSslKey()));
    }
};

QTEST_GUILESS_MAIN(TestCertificateGenerator)
#include "tst_certificategenerator.moc"
