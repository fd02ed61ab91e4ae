/*
 * Fetches an account's contacts as a chain of asynchronous steps. The consent address goes out by
 * signal, the code that comes back is exchanged for a token, and the token's signal starts the
 * paged download. Each page's reply adds lines to m_contacts and either requests the next page or
 * reports the whole text. The position and the text are shared by all pages, so one download must
 * finish before another begins.
 */
#include "contactsimport/googlecontactsapi.h"

#include "contactsimport/contactstext.h"
#include "contactsimport/providerendpoints.h"
#include "contactsimport/providerkeys.h"
#include "share/tools/log/logger.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QUrl>

namespace {
Log::Logger l("GoogleContactsApi");

const char kRedirectUri[] = "urn:ietf:wg:oauth:2.0:oob";

// The scope asks for the contacts feed besides the identity, and response_type=code makes the
// answer a code for processAuthCode() instead of a token.
QString consentAddress(const QString& loginHint)
{
    const QString scope = QStringLiteral("openid email ") + ProviderEndpoints::googleContacts()
        + QStringLiteral("/m8/feeds");
    return ProviderEndpoints::googleAccounts() + QStringLiteral("/o/oauth2/auth?client_id=")
        + ProviderEndpoints::percentEncoded(QLatin1String(ProviderKeys::kGoogleClientId))
        + QStringLiteral("&response_type=code&scope=") + ProviderEndpoints::percentEncoded(scope)
        + QStringLiteral("&redirect_uri=") + QLatin1String(kRedirectUri)
        + QStringLiteral("&login_hint=") + ProviderEndpoints::percentEncoded(loginHint);
}

// The token request's body; every value form-encoded (the code may hold "/", "&" or "+").
QByteArray tokenRequestBody(const QString& code)
{
    const QString body = QStringLiteral("code=") + ProviderEndpoints::percentEncoded(code)
        + QStringLiteral("&client_id=") + ProviderEndpoints::percentEncoded(QLatin1String(ProviderKeys::kGoogleClientId))
        + QStringLiteral("&client_secret=")
        + ProviderEndpoints::percentEncoded(QLatin1String(ProviderKeys::kGoogleClientSecret))
        + QStringLiteral("&redirect_uri=") + QLatin1String(kRedirectUri)
        + QStringLiteral("&grant_type=authorization_code");
    return body.toLatin1();
}

// Reads value[first][second]["$t"]. A missing level yields an empty object, so an absent name
// comes back as an empty string without a check at each step.
QString stringAt(const QJsonValue& value, const char* first, const char* second)
{
    return value.toObject().value(QLatin1String(first)).toObject().value(QLatin1String(second)).toObject()
        .value(QStringLiteral("$t")).toString();
}
} // namespace

GoogleContactsApi::GoogleContactsApi(QObject* parent)
    : QObject(parent)
    , m_network(new QNetworkAccessManager(this))
{
    // The object listens to its own signal: emitting accessToken both tells outside listeners and
    // starts the download.
    connect(this, &GoogleContactsApi::accessToken, this, &GoogleContactsApi::accessTokenReceived);
}

void GoogleContactsApi::requestAuthUrl(const QString& loginHint)
{
    emit authUrl(consentAddress(loginHint));
}

void GoogleContactsApi::processAuthCode(QString authCode)
{
    QNetworkRequest request(QUrl(ProviderEndpoints::googleAccounts() + QStringLiteral("/o/oauth2/token")));
    request.setHeader(QNetworkRequest::ContentTypeHeader, QStringLiteral("application/x-www-form-urlencoded"));
    // The redirect address in the body is the same constant as in the consent address; OAuth
    // requires the two to match.
    QNetworkReply* reply = m_network->post(request, tokenRequestBody(authCode));
    connect(reply, &QNetworkReply::finished, this, &GoogleContactsApi::onAccessTokenReplyFinished);
}

void GoogleContactsApi::onAccessTokenReplyFinished()
{
    // sender() is set only while a signal is being delivered, so a direct call of this slot
    // returns without effect.
    auto* reply = qobject_cast<QNetworkReply*>(sender());
    if (!reply) {
        return;
    }
    const QByteArray body = reply->readAll();
    // Deleted later, not at once, because the reply is still emitting finished() while this slot
    // runs.
    reply->deleteLater();
    // The body carries the token: it is never logged.
    if (!body.contains("access_token")) {
        return;
    }
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(body, &error);
    if (error.error != QJsonParseError::NoError) {
        return;
    }
    emit accessToken(document.object().value(QStringLiteral("access_token")).toString().toUtf8());
}

void GoogleContactsApi::accessTokenReceived(QByteArray token)
{
    // The token, position and text are all set before the first request, which reads the first
    // two. The feed counts entries from 1.
    m_accessToken = token;
    m_startIndex = 1;
    m_contacts.clear();
    retrieveContacts();
}

void GoogleContactsApi::retrieveContacts()
{
    const QString address = ProviderEndpoints::googleContacts()
        + QStringLiteral("/m8/feeds/contacts/default/full?alt=json&max-results=%1&start-index=%2")
              .arg(kMaxResultPerPage)
              .arg(m_startIndex);
    QNetworkRequest request { QUrl(address) };
    request.setRawHeader("GData-Version", "3.0");
    request.setRawHeader("Authorization", "Bearer " + m_accessToken);
    QNetworkReply* reply = m_network->get(request);
    connect(reply, &QNetworkReply::finished, this, &GoogleContactsApi::onContactsReplyFinished);
}

void GoogleContactsApi::onContactsReplyFinished()
{
    auto* reply = qobject_cast<QNetworkReply*>(sender());
    if (!reply) {
        return;
    }
    const QByteArray body = reply->readAll();
    l.debug(this) << "reply error string: " << (reply->error() == QNetworkReply::NoError ? QString() : reply->errorString());
    reply->deleteLater();
    // A failed request takes the same path: an empty or non-JSON body is reported as the parse
    // error.
    parseContactsData(body);
}

void GoogleContactsApi::parseContactsData(const QByteArray& data)
{
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(data, &error);
    if (error.error != QJsonParseError::NoError) {
        // Pages gathered before the bad one are not reported; the error text goes out in their
        // place.
        emit contactsParsed(ContactsImporter::contactParseError());
        return;
    }
    const QJsonArray entries
        = document.object().value(QStringLiteral("feed")).toObject().value(QStringLiteral("entry")).toArray();
    for (const QJsonValue& entry : entries) {
        // Both names are passed in one arg() call, so a "%2" inside the given name is not
        // replaced. simplified() removes the blank left when one of them is missing.
        const QString name = QStringLiteral("%1 %2")
                                 .arg(stringAt(entry, "gd$name", "gd$givenName"),
                                     stringAt(entry, "gd$name", "gd$familyName"))
                                 .simplified();
        QStringList addresses;
        const QJsonArray emails = entry.toObject().value(QStringLiteral("gd$email")).toArray();
        for (const QJsonValue& email : emails) {
            addresses << email.toObject().value(QStringLiteral("address")).toString();
        }
        // A contact without an address gets no line, but still counts towards the page size below.
        if (addresses.isEmpty()) {
            continue;
        }
        if (!name.isEmpty()) {
            m_contacts += QStringLiteral("Full name: %1, ").arg(name);
        }
        m_contacts += QStringLiteral("email: ") + addresses.join(QStringLiteral(", ")) + QStringLiteral("\r\n");
    }
    // Counts the entries received, not the lines written; otherwise skipped contacts would shift
    // the next page and repeat entries.
    m_startIndex += entries.size();
    // A full page may have a successor, a shorter one is the last. With 1200 contacts the pages
    // start at 1, 501 and 1001, and the third, with 200, ends the download. With exactly 500, a
    // second and empty page ends it.
    if (entries.size() == kMaxResultPerPage) {
        retrieveContacts();
    } else {
        emit contactsParsed(m_contacts);
    }
}
