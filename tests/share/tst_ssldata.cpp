/*
 * Checks which registry CA certificates SslData returns under different settings, and how it takes
 * over its own key and certificate chain. configure() prepares config.cfg and then drops both
 * shared objects, so the next SslData::instance() starts from the new settings. A message handler
 * installed for the whole run collects the log lines, by which the tests tell one kind of failure
 * from another.
 */
#include "share/serviceconstants.h"
#include "share/settingsprovider.h"
#include "share/ssldata.h"
#include "testpki.h"

#include <QtTest>

namespace {
// Global because a Qt message handler is a plain function that gets no pointer to the test object.
QStringList g_lines;
QtMessageHandler g_previous = nullptr;

// Passes each message on after storing it, so that the normal test output is not lost.
void capture(QtMsgType type, const QMessageLogContext& context, const QString& message)
{
    g_lines.append(message);
    if (g_previous) {
        g_previous(type, context, message);
    }
}
} // namespace

class TestSslData : public QObject
{
    Q_OBJECT

private:
    // m_first is the CA handed to makeCertificate() for the other two.
    TestPki::Identity m_first;
    TestPki::Identity m_second;
    TestPki::Identity m_third;

    // Points config.cfg at another registry CA file, or removes the override.
    void configure(const QString& certFile)
    {
        // Must be the same folder that initTestCase() gives to setConfigDir().
        const QString path = QDir::current().filePath(QStringLiteral("config.cfg"));
        QFile::remove(path);
        // A null string, not an empty one, stands for no override.
        if (!certFile.isNull()) {
            // The end of this block destroys the QSettings object, which writes the values to disk
            // before the settings are read again.
            QSettings settings(path, QSettings::IniFormat);
            settings.beginGroup(QStringLiteral("Main"));
            // Host and port are written too, because the provider ignores the certificate file
            // unless all three registry keys are present.
            settings.setValue(QStringLiteral("registry_host"), QStringLiteral("127.0.0.1"));
            settings.setValue(QStringLiteral("registry_port"), 4443);
            settings.setValue(QStringLiteral("registry_cert_file"), certFile);
        }
        SettingsProvider::drop();
        SslData::drop();
        // Cleared last, so that messages logged while dropping the objects do not count for the
        // test.
        g_lines.clear();
    }

    static QString writeFile(const QString& name, const QByteArray& content)
    {
        const QString path = QDir::current().filePath(name);
        QFile file(path);
        file.open(QIODevice::WriteOnly);
        file.write(content);
        return path;
    }

private slots:
    void initTestCase()
    {
        SettingsProvider::setConfigDir(QDir::currentPath());
        g_previous = qInstallMessageHandler(capture);
        m_first = TestPki::makeCa(QStringLiteral("first"));
        m_second = TestPki::makeCertificate(QStringLiteral("second"), {}, &m_first);
        m_third = TestPki::makeCertificate(QStringLiteral("third"), {}, &m_first);
    }
    void cleanupTestCase() { qInstallMessageHandler(g_previous); }

    void builtInRootWithoutOverride()
    {
        configure(QString());
        const QList<QSslCertificate> roots = SslData::instance()->getRegistryCACertificates();
        QCOMPARE(roots.size(), 1);
        QCOMPARE(roots.first(), QSslCertificate(QByteArray(BrevantMail::RegistryCACertificate)));
        const QList<QSslCertificate> digi = SslData::instance()->getDigiCACertificates();
        QCOMPARE(digi.size(), 1);
        QCOMPARE(
            digi.first().subjectInfo(QSslCertificate::CommonName).value(0), QStringLiteral("DigiCert Global Root CA"));
        QVERIFY(digi.first().isSelfSigned());
    }

    void onlyFirstCertificateOfFile()
    {
        // Further certificates in the file are ignored without becoming registry roots.
        configure(writeFile(QStringLiteral("two.pem"), m_first.certificate.toPem() + m_second.certificate.toPem()));
        QCOMPARE(SslData::instance()->getRegistryCACertificates(), QList<QSslCertificate> { m_first.certificate });
    }

    void missingFileFallsBackToBuiltIn()
    {
        configure(QDir::current().filePath(QStringLiteral("missing.pem")));
        const QList<QSslCertificate> roots = SslData::instance()->getRegistryCACertificates();
        QCOMPARE(roots, QList<QSslCertificate> { QSslCertificate(QByteArray(BrevantMail::RegistryCACertificate)) });
        const QString all = g_lines.join(QLatin1Char('\n'));
        QVERIFY2(all.contains(QLatin1String("Failed to open file '")), qPrintable(all));
        QVERIFY(all.contains(QLatin1String("missing.pem")));
        QVERIFY(all.contains(QLatin1String("Using by default production registry certificate")));
    }

    // Unlike a missing file, one that opens but holds no certificate does not lead back to the
    // built-in root: the list stays empty.
    void unreadableFileTrustsNothing()
    {
        configure(writeFile(QStringLiteral("junk.pem"), "not a certificate"));
        QVERIFY(SslData::instance()->getRegistryCACertificates().isEmpty());
        QVERIFY(g_lines.join(QLatin1Char('\n')).contains(QLatin1String("Failed to load registry CA certificate")));
    }

    void ownCertificateChain()
    {
        configure(QString());
        SslData* data = SslData::instance();
        QVERIFY(!data->isSslReady());
        QVERIFY(data->getCertificate().isNull());

        // An empty chain is refused without a log line, unlike the null key below.
        QVERIFY(!data->setupCertificate(m_second.key, QList<QSslCertificate>()));
        QVERIFY(g_lines.isEmpty());
        QVERIFY(!data->setupCertificate(QSslKey(), m_second.certificate));
        const QString all = g_lines.join(QLatin1Char('\n'));
        QVERIFY(all.contains(QLatin1String("Cannot setup new certificate")));
        QVERIFY(all.contains(QLatin1String("invalid private key")));
        // One null certificate spoils the whole list, even though the first one fits the key.
        QVERIFY(
            !data->setupCertificate(m_second.key, QList<QSslCertificate> { m_second.certificate, QSslCertificate() }));
        QVERIFY(data->getCertificateChain().isEmpty());

        QVERIFY(data->setupCertificate(m_second.key, m_second.certificate));
        QVERIFY(data->isSslReady());
        // The chain bytes leave out the own certificate, so a chain of one gives nothing.
        QVERIFY(data->getCertificateChainBytes().isEmpty());
        QCOMPARE(data->getPrivateKey(), m_second.key);

        // The own certificate comes first. m_third did not issue m_second, so the accepted chain
        // also shows that the links between certificates are not checked.
        const QList<QSslCertificate> chain { m_second.certificate, m_third.certificate, m_first.certificate };
        QVERIFY(data->setupCertificate(m_second.key, chain));
        QCOMPARE(data->getCertificate(), m_second.certificate);
        QCOMPARE(data->getCertificateChainBytes(), m_third.certificate.toPem() + m_first.certificate.toPem());

        // A failed set-up keeps what was there.
        QVERIFY(!data->setupCertificate(QByteArray("no key"), m_third.certificate.toPem()));
        QCOMPARE(data->getCertificateChain(), chain);
        // In the PEM form the certificates are simply joined, again with the key's own one first.
        QVERIFY(data->setupCertificate(m_third.key.toPem(), m_third.certificate.toPem() + m_first.certificate.toPem()));
        QCOMPARE(data->getCertificateChain(), (QList<QSslCertificate> { m_third.certificate, m_first.certificate }));
    }
};

QTEST_MAIN(TestSslData)
#include "tst_ssldata.moc"
