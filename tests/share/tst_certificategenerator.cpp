/*
 * Checks that a private key is accepted just for the certificate made from it, and that the
 * generator yields a self-signed RSA certificate with fixed names, serial number and period. The
 * matcher is tried first on pairs from TestPki, then on the generator's own output, so the later
 * checks can rely on it.
 */
#include "share/certificategenerator.h"
#include "testpki.h"

#include <QSslCertificateExtension>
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
        // This key does belong to cert1, so the refusal comes from its kind and not from a
        // mismatch.
        QVERIFY(!CertificateGenerator::isPrivateKeyCorrespondsToCertificate(cert1, publicKey));
        QVERIFY(!CertificateGenerator::isPrivateKeyCorrespondsToCertificate(QSslCertificate(), key1));
        QVERIFY(!CertificateGenerator::isPrivateKeyCorrespondsToCertificate(cert1, QSslKey()));
    }

    void generatesSelfSignedCertificate()
    {
        QSslCertificate certificate;
        QSslKey key;
        QVERIFY(CertificateGenerator::generateCertificate(&certificate, &key));
        QCOMPARE(key.algorithm(), QSsl::Rsa);
        QCOMPARE(key.length(), 2048);
        QVERIFY(certificate.isSelfSigned());
        QCOMPARE(certificate.version(), QByteArray("3"));
        // Qt gives the serial number in hexadecimal: 0x39 is 3 * 16 + 9.
        QCOMPARE(certificate.serialNumber(), QByteArray("39")); // 57
        QCOMPARE(certificate.subjectInfo(QSslCertificate::CommonName), QStringList { "BrevantMailClient" });
        QCOMPARE(certificate.subjectInfo(QSslCertificate::Organization), QStringList { "Brevant" });
        QCOMPARE(certificate.subjectInfo(QSslCertificate::EmailAddress), QStringList { "support@brevant.example" });
        QCOMPARE(certificate.issuerInfo(QSslCertificate::CommonName), QStringList { "BrevantMailClient" });
        // Version 3 allows extensions, but the certificate carries none.
        QVERIFY(certificate.extensions().isEmpty());
        const QDateTime now = QDateTime::currentDateTimeUtc();
        // The period starts 172800 seconds, or two days, before the call, so a peer whose clock
        // runs somewhat late still accepts it. The 600 seconds allow for the time between
        // generating and checking.
        QVERIFY(qAbs(certificate.effectiveDate().secsTo(now) - 172800) < 600);
        // The end lies 1895 days ahead, so with the two days before now the whole period is 1897
        // days.
        QVERIFY(qAbs(now.secsTo(certificate.expiryDate()) - 1895LL * 86400) < 600);
        QVERIFY(CertificateGenerator::isPrivateKeyCorrespondsToCertificate(certificate, key));

        // Each call makes a new key.
        QSslCertificate second;
        QSslKey secondKey;
        QVERIFY(CertificateGenerator::generateCertificate(&second, &secondKey));
        QVERIFY(secondKey != key);
        QVERIFY(!CertificateGenerator::isPrivateKeyCorrespondsToCertificate(certificate, secondKey));
        // A null certificate gives an empty array, so callers can tell failure by emptiness.
        QCOMPARE(CertificateGenerator::X509_to_pem(nullptr), QByteArray());
    }
};

QTEST_GUILESS_MAIN(TestCertificateGenerator)
#include "tst_certificategenerator.moc"
