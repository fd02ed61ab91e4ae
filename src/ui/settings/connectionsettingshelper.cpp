/*
 * Proposes mail servers for a domain from a shared provider table, falling back to names built
 * from the domain.
 */
#include "ui/settings/connectionsettingshelper.h"

#include <QAtomicPointer>
#include <QMutex>
#include <QMutexLocker>

namespace {
const int kPop3TlsPort = 995;
const int kSmtpTlsPort = 465;
} // namespace

ConnectionSettingsHelper* ConnectionSettingsHelper::instance()
{
    static QAtomicPointer<ConnectionSettingsHelper> helper;
    static QMutex mutex;
    // The acquire load pairs with the release store below, so a caller that skips the mutex sees a
    // fully built object. The second check under the lock prevents a second one.
    if (ConnectionSettingsHelper* existing = helper.loadAcquire()) {
        return existing;
    }
    QMutexLocker lock(&mutex);
    if (!helper.loadAcquire()) {
        helper.storeRelease(new ConnectionSettingsHelper);
    }
    return helper.loadAcquire();
}

void ConnectionSettingsHelper::initialize()
{
    // The one large web-mail provider whose servers do not follow the naming rule.
    m_providers.insert(QStringLiteral("webmail.example"),
        Connection { QStringLiteral("pop3.mailhost-webmail.example"), kPop3TlsPort,
            QStringLiteral("smtpauth.mailhost-webmail.example"), kSmtpTlsPort });
}

Connection ConnectionSettingsHelper::connection(const QString& domain)
{
    // A table that is not empty counts as initialized, so setProvider() before the first lookup
    // keeps initialize() from running here.
    if (!isInitialized()) {
        initialize();
    }
    const auto known = m_providers.constFind(domain);
    if (known != m_providers.constEnd()) {
        return known.value();
    }
    // "example.org" gives pop.example.org on 995 and smtp.example.org on 465.
    return Connection { QStringLiteral("pop.") + domain, kPop3TlsPort, QStringLiteral("smtp.") + domain, kSmtpTlsPort };
}
