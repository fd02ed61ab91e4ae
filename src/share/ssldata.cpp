/*
 * Keeps TLS material in one process-wide object: two trust lists loaded during construction, and
 * an own key with its chain, both empty until setupCertificate succeeds. The registry list comes
 * from the file named in the settings or from the built-in certificate, the other list from the
 * constant below. The setupCertificate overloads meet in the one that takes a list; isSslReady and
 * the getters read what it stored. SettingsProvider needs its folder before the object is created,
 * or a configured registry file is not considered.
 */
#include "ssldata.h"

#include "share/extsslsocket.h"
#include "share/serviceconstants.h"
#include "share/settingsprovider.h"
#include "share/tools/log/logger.h"

#include <QFile>
#include <QMutex>
#include <QSslSocket>

static Log::Logger l("SslData");

// The public root that the home bridge's administration endpoint is checked against.
static const char kDigiCertCAPem[] = "-----BEGIN CERTIFICATE-----\n"
                                     "MIIDrzCCApegAwIBAgIQCDvgVpBCRrGhdWrJWZHHSjANBgkqhkiG9w0BAQUFADBh\n"
                                     "MQswCQYDVQQGEwJVUzEVMBMGA1UEChMMRGlnaUNlcnQgSW5jMRkwFwYDVQQLExB3\n"
                                     "d3cuZGlnaWNlcnQuY29tMSAwHgYDVQQDExdEaWdpQ2VydCBHbG9iYWwgUm9vdCBD\n"
                                     "QTAeFw0wNjExMTAwMDAwMDBaFw0zMTExMTAwMDAwMDBaMGExCzAJBgNVBAYTAlVT\n"
                                     "MRUwEwYDVQQKEwxEaWdpQ2VydCBJbmMxGTAXBgNVBAsTEHd3dy5kaWdpY2VydC5j\n"
                                     "b20xIDAeBgNVBAMTF0RpZ2lDZXJ0IEdsb2JhbCBSb290IENBMIIBIjANBgkqhkiG\n"
                                     "9w0BAQEFAAOCAQ8AMIIBCgKCAQEA4jvhEXLeqKTTo1eqUKKPC3eQyaKl7hLOllsB\n"
                                     "CSDMAZOnTjC3U/dDxGkAV53ijSLdhwZAAIEJzs4bg7/fzTtxRuLWZscFs3YnFo97\n"
                                     "nh6Vfe63SKMI2tavegw5BmV/Sl0fvBf4q77uKNd0f3p4mVmFaG5cIzJLv07A6Fpt\n"
                                     "43C/dxC//AH2hdmoRBBYMql1GNXRor5H4idq9Joz+EkIYIvUX7Q6hL+hqkpMfT7P\n"
                                     "T19sdl6gSzeRntwi5m3OFBqOasv+zbMUZBfHWymeMr/y7vrTC0LUq7dBMtoM1O/4\n"
                                     "gdW7jVg/tRvoSSiicNoxBN33shbyTApOB6jtSj1etX+jkMOvJwIDAQABo2MwYTAO\n"
                                     "BgNVHQ8BAf8EBAMCAYYwDwYDVR0TAQH/BAUwAwEB/zAdBgNVHQ4EFgQUA95QNVbR\n"
                                     "TLtm8KPiGxvDl7I90VUwHwYDVR0jBBgwFoAUA95QNVbRTLtm8KPiGxvDl7I90VUw\n"
                                     "DQYJKoZIhvcNAQEFBQADggEBAMucN6pIExIK+t1EnE9SsPTfrgT1eXkIoyQY/Esr\n"
                                     "hMAtudXH/vTBH1jLuG2cenTnmCmrEbXjcKChzUyImZOMkXDiqw8cvpOp/2PV5Adg\n"
                                     "06O/nVsJ8dWO41P0jmP6P6fbtGbfYmbW0W5BjfIttep3Sp+dWOIrWcBAI+0tKIJF\n"
                                     "PnlUkiaY4IBIqDfv8NZ5YBberOgOzW6sRBc4L0na4UU+Krk2U886UAb3LujEV0ls\n"
                                     "YSEY1QSteDwsOoBrp+uvFRTp2InBuThs4pFsiv9kuXclVzDAGySj4dzp30d8tbQk\n"
                                     "CAUw7C29C79Fv1C5qfPrmAESrciIxpg0X40KPMbp1ZWVbd4=\n"
                                     "-----END CERTIFICATE-----\n";

std::atomic<SslData*> SslData::s_instance { nullptr };

SslData* SslData::instance()
{
    static QMutex mutex;
    // Double-checked creation: the pointer is read without the lock first.
    SslData* current = s_instance.load(std::memory_order_acquire);
    if (!current) {
        QMutexLocker locker(&mutex);
        // Another thread may have created the object while this one waited for the mutex, so the
        // pointer is read again; otherwise a second object would replace the first. The release
        // store pairs with the acquire load above, so a thread that sees the pointer also sees a
        // fully constructed object.
        current = s_instance.load(std::memory_order_relaxed);
        if (!current) {
            current = new SslData();
            s_instance.store(current, std::memory_order_release);
        }
    }
    return current;
}

void SslData::drop()
{
    // The pointer becomes null before the object is deleted, so a second drop() deletes null,
    // which does nothing. Pointers handed out earlier dangle afterwards, and the next instance()
    // builds an object without the own key and chain.
    delete s_instance.exchange(nullptr);
}

SslData::SslData()
{
    // Both results are ignored: if a load fails, the object still exists with that trust list
    // empty.
    initRegistryCACertificates();
    initDigiCACertificates();
}

SslData::~SslData()
{
    m_certificateChain.clear();
    m_key.clear();
    m_registryCACertificates.clear();
    m_digiCACertificates.clear();
}

bool SslData::initRegistryCACertificates()
{
    m_registryCACertificates.clear();
    QSslCertificate certificate;
    const SettingsProvider* settings = SettingsProvider::instance();
    const QString path = settings ? settings->getRegistryCertFile() : QString();
    if (path.isEmpty()) {
        certificate = QSslCertificate(QByteArray(BrevantMail::RegistryCACertificate), QSsl::Pem);
    } else {
        QFile file(path);
        if (file.open(QIODevice::ReadOnly | QIODevice::Text)) {
            // Only the first certificate found in the file is used. A file that opens but holds no
            // valid certificate does not lead to the built-in one: the null check below returns
            // false and the list stays empty.
            certificate = QSslCertificate(QString::fromUtf8(file.readAll()).toUtf8(), QSsl::Pem);
            file.close();
        } else {
            l.warn(this) << QStringLiteral("Failed to open file '%1'(%2)").arg(path, file.errorString());
            l.warn(this) << "Using by default production registry certificate ";
            certificate = QSslCertificate(QByteArray(BrevantMail::RegistryCACertificate), QSsl::Pem);
        }
    }
    if (certificate.isNull()) {
        l.error(this) << "Failed to load registry CA certificate";
        return false;
    }
    m_registryCACertificates.append(certificate);
    l.debug(this) << "Loaded registry ca certificate";
    return true;
}

bool SslData::initDigiCACertificates()
{
    m_digiCACertificates.clear();
    const QSslCertificate certificate(QByteArray(kDigiCertCAPem), QSsl::Pem);
    if (certificate.isNull()) {
        l.error(this) << "Failed to load digi CA certificate";
        return false;
    }
    m_digiCACertificates.append(certificate);
    l.debug(this) << "Loaded digi ca certificate";
    return true;
}

bool SslData::setupCertificate(const QByteArray& privateKeyPem, const QByteArray& certificateChainPem)
{
    // Only an RSA private key in PEM form is accepted here; other input gives a null key and ends
    // the call before the stored pair is touched.
    const QSslKey key(privateKeyPem, QSsl::Rsa, QSsl::Pem, QSsl::PrivateKey, QByteArray());
    if (key.isNull()) {
        l.warn(this) << "ERROR: Failed to load private key";
        return false;
    }
    return setupCertificate(key, ExtSslSocket::extractCertificatesFromPemChain(certificateChainPem, nullptr));
}

bool SslData::setupCertificate(const QSslKey& key, const QList<QSslCertificate>& chain)
{
    if (chain.isEmpty()) {
        return false;
    }
    bool valid = true;
    // The loop goes on after a null entry so that each bad one is logged, though a single one is
    // enough to refuse the chain.
    for (const QSslCertificate& certificate : chain) {
        if (certificate.isNull()) {
            l.error(this) << "invalid certificate";
            valid = false;
        }
    }
    if (!valid || key.isNull()) {
        l.error(this) << "Cannot setup new certificate";
        if (key.isNull()) {
            l.error(this) << "invalid private key";
        }
        return false;
    }
    // Nothing is stored until both inputs have passed, so a refused call leaves the previous key
    // and chain in use.
    m_key = key;
    m_certificateChain = chain;
    l.debug(this) << "Updated SSL certificate";
    return true;
}

bool SslData::setupCertificate(const QSslKey& key, const QSslCertificate& certificate)
{
    return setupCertificate(key, QList<QSslCertificate>() << certificate);
}

// Concerns the own identity only: this can return true while the trust lists are empty.
bool SslData::isSslReady() const
{
    return QSslSocket::supportsSsl() && !m_certificateChain.isEmpty() && !m_key.isNull();
}

QSslKey SslData::getPrivateKey() const
{
    l.trace(this) << "QSslKey SslData::getPrivateKey() const";
    return m_key;
}

QSslCertificate SslData::getCertificate() const
{
    return m_certificateChain.isEmpty() ? QSslCertificate() : m_certificateChain.first();
}

QByteArray SslData::getCertificateChainBytes() const
{
    QByteArray bytes;
    // Index 0 is the own certificate. A chain of three yields the PEM text of entries 1 and 2, and
    // a chain of one yields empty bytes.
    for (int i = 1; i < m_certificateChain.size(); ++i) {
        bytes += m_certificateChain.at(i).toPem();
    }
    return bytes;
}
