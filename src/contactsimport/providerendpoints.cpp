#include "contactsimport/providerendpoints.h"

#include "share/serviceconstants.h"
#include "share/settingsprovider.h"

#include <QUrl>

namespace {
QString https(const QString& host)
{
    return QStringLiteral("https://") + host;
}
} // namespace

namespace ProviderEndpoints {

QString googleAccounts()
{
    SettingsProvider* settings = SettingsProvider::instance();
    return https(settings ? settings->getGoogleAccountsHost() : QLatin1String(BrevantMail::kGoogleAccountsHost));
}

QString googleContacts()
{
    SettingsProvider* settings = SettingsProvider::instance();
    return https(settings ? settings->getGoogleContactsHost() : QLatin1String(BrevantMail::kGoogleContactsHost));
}

QString yahooOAuth()
{
    SettingsProvider* settings = SettingsProvider::instance();
    return https(settings ? settings->getYahooOAuthHost() : QLatin1String(BrevantMail::kYahooOAuthHost));
}

QString yahooContacts()
{
    SettingsProvider* settings = SettingsProvider::instance();
    return https(settings ? settings->getYahooContactsHost() : QLatin1String(BrevantMail::kYahooContactsHost));
}

QString percentEncoded(const QString& text)
{
    // The encoded bytes are plain ASCII, so reading them as Latin-1 loses nothing. A space becomes
    // "%20", not "+", and "é" becomes "%C3%A9".
    return QString::fromLatin1(QUrl::toPercentEncoding(text));
}

} // namespace ProviderEndpoints
