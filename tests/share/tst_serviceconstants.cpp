/*
 * Checks values compiled into the program, with no network or settings involved. The embedded
 * registry certificate has to parse as a self-signed RSA root that is valid today, and the service
 * names have to stay under a reserved domain.
 */
#include "share/serviceconstants.h"

#include <QDateTime>
#include <QSslCertificateExtension>
#include <QSslKey>
#include <QtTest>

// The built-in registry root must load as a usable CA certificate.
class TestServiceConstants : public QObject
{
    Q_OBJECT

private slots:
    void registryRootCertificate()
    {
        const QList<QSslCertificate> certificates
            = QSslCertificate::fromData(QByteArray(BrevantMail::RegistryCACertificate), QSsl::Pem);
        // Unparsable PEM gives an empty list, so this check also guards the first() call below.
        QCOMPARE(certificates.size(), 1);
        const QSslCertificate& ca = certificates.first();
        QVERIFY(!ca.isNull());
        QVERIFY(ca.isSelfSigned());
        QCOMPARE(ca.version(), QByteArray("3"));
        QCOMPARE(ca.publicKey().algorithm(), QSsl::Rsa);
        QCOMPARE(ca.publicKey().length(), 2048);
        const QDateTime now = QDateTime::currentDateTimeUtc();
        // Reads the real clock, so the result depends on the day the test runs.
        QVERIFY(ca.effectiveDate() <= now && now < ca.expiryDate());
        // Starts false, so a certificate without basicConstraints fails as well.
        bool isCa = false;
        for (const QSslCertificateExtension& extension : ca.extensions()) {
            if (extension.name() == QLatin1String("basicConstraints")) {
                isCa = extension.value().toMap().value(QStringLiteral("ca")).toBool();
            }
        }
        QVERIFY(isCa);
    }

    void domainsAreReserved()
    {
        // The .example domain is reserved by RFC 2606.
        QVERIFY(QByteArray(BrevantMail::kServiceMailDomain).endsWith(".example"));
        QVERIFY(QByteArray(BrevantMail::kServiceSecondMailDomain).endsWith(".example"));
        QVERIFY(QByteArray(BrevantMail::kRegistryHost).endsWith(".example"));
    }
};

QTEST_GUILESS_MAIN(TestServiceConstants)
#include "tst_serviceconstants.moc"
