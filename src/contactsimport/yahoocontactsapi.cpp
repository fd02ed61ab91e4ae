/*
 * Runs the OAuth steps for a Yahoo account and turns the JSON contact list into lines of text.
 * requestAuthUrl fetches a request token and leads to authUrl; the code the user gets there goes
 * to processAuthCode, which exchanges it for an access token. The accessToken signal then starts
 * retrieveContacts by itself, and contactsParsed ends the run. The request token and its secret
 * are kept in members between the first two steps, so processAuthCode must follow an answered
 * requestAuthUrl.
 */
#include "contactsimport/yahoocontactsapi.h"

#include "contactsimport/contactstext.h"
#include "contactsimport/providerendpoints.h"
#include "contactsimport/providerkeys.h"
#include "share/tools/log/logger.h"
#include "share/tools/securerandom.h"

#include <QDateTime>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMessageAuthenticationCode>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QUrl>
#include <QUrlQuery>

namespace {
Log::Logger l("YahooContactsApi");

using ProviderEndpoints::percentEncoded;

// Percent-encoding leaves all these characters as they are, so the nonce goes into bodies and the
// base string unencoded.
const char kNonceAlphabet[] = "abcdefghijklmnopqrstuvwxyz0123456789";
constexpr int kNonceLength = 15;

QString consumerKey()
{
    // Already encoded when returned: callers put it in as it is, since a second encoding would
    // turn each "%" into "%25".
    return percentEncoded(QLatin1String(ProviderKeys::kYahooConsumerKey));
}

QString consumerSecret()
{
    return percentEncoded(QLatin1String(ProviderKeys::kYahooConsumerSecret));
}

QNetworkRequest formRequest(const QString& address)
{
    QNetworkRequest request { QUrl(address) };
    request.setHeader(QNetworkRequest::ContentTypeHeader, QStringLiteral("application/x-www-form-urlencoded"));
    return request;
}

QUrlQuery replyQuery(QNetworkReply* reply)
{
    // The token answers are form text ("a=1&b=2"), which parses like a URL query. readAll empties
    // the reply, so this works once for each reply.
    return QUrlQuery(QString::fromUtf8(reply->readAll()));
}

QString queryValue(const QUrlQuery& query, const char* key)
{
    // Returns the value with its percent codes resolved, so it must be encoded again before it
    // goes into a request. A missing key gives an empty string.
    return query.queryItemValue(QLatin1String(key), QUrl::FullyDecoded);
}
} // namespace

YahooContactsApi::YahooContactsApi(QObject* parent)
    : QObject(parent)
    , m_network(new QNetworkAccessManager(this))
{
    // Connects the object to itself: the contacts request follows the access token with no call
    // from outside.
    connect(this, &YahooContactsApi::accessToken, this, &YahooContactsApi::retrieveContacts);
}

QString YahooContactsApi::timestamp()
{
    return QString::number(QDateTime::currentSecsSinceEpoch());
}

QString YahooContactsApi::nonce()
{
    return BrevantMail::SecureRandom::generateRandomString(kNonceAlphabet, kNonceLength);
}

QString YahooContactsApi::signature(const QString& baseString, const QString& tokenSecret)
{
    // The key is the two encoded secrets joined by "&". The "&" stays even when the token secret
    // is empty.
    const QByteArray key = (consumerSecret() + QLatin1Char('&') + percentEncoded(tokenSecret)).toUtf8();
    return QString::fromLatin1(
        QMessageAuthenticationCode::hash(baseString.toLatin1(), key, QCryptographicHash::Sha1).toBase64());
}

void YahooContactsApi::requestAuthUrl()
{
    // There is no token secret yet, so the plaintext signature is the consumer secret and a bare
    // "&", written as "%26" because a raw "&" would end the form field.
    const QString body = QStringLiteral("oauth_nonce=") + nonce() + QStringLiteral("&oauth_timestamp=") + timestamp()
        + QStringLiteral("&oauth_consumer_key=") + consumerKey()
        + QStringLiteral("&oauth_signature_method=plaintext&oauth_signature=") + consumerSecret()
        + QStringLiteral("%26&oauth_version=1.0&xoauth_lang_pref=en-us&format=json&oauth_callback=oob");
    QNetworkReply* reply = m_network->post(
        formRequest(ProviderEndpoints::yahooOAuth() + QStringLiteral("/oauth/v2/get_request_token")), body.toLatin1());
    connect(reply, &QNetworkReply::finished, this, &YahooContactsApi::onAccessTokenReplyFinished);
}

// Handles the answer to get_request_token, despite its name; the access token itself is read in
// onTokenReplyFinished.
void YahooContactsApi::onAccessTokenReplyFinished()
{
    auto* reply = qobject_cast<QNetworkReply*>(sender());
    if (!reply) {
        return;
    }
    // The body is read out before the reply is handed over for deletion.
    const QUrlQuery query = replyQuery(reply);
    reply->deleteLater();
    if (query.hasQueryItem(QStringLiteral("oauth_token"))) {
        m_requestToken = queryValue(query, "oauth_token");
    }
    if (query.hasQueryItem(QStringLiteral("oauth_token_secret"))) {
        m_requestTokenSecret = queryValue(query, "oauth_token_secret");
    }
    emit authUrl(ProviderEndpoints::yahooOAuth() + QStringLiteral("/oauth/v2/request_auth?oauth_token=")
        + percentEncoded(m_requestToken));
}

// Exchanges the user's code, together with the stored request token, for an access token. An empty
// code as the first one is ignored too, because it equals the still empty m_lastVerifier.
void YahooContactsApi::processAuthCode(QString authCode)
{
    // The provider's page may finish loading more than once.
    if (authCode == m_lastVerifier) {
        return;
    }
    // Stored before the request goes out, so a repeat that comes while the answer is pending is
    // dropped as well.
    m_lastVerifier = authCode;
    // The token secret is encoded twice: once as a part of the signature and once more as a form
    // value. "a/b" becomes "a%2Fb" and then "a%252Fb".
    const QString body = QStringLiteral("oauth_consumer_key=") + consumerKey()
        + QStringLiteral("&oauth_signature_method=PLAINTEXT&oauth_version=1.0&oauth_verifier=")
        + percentEncoded(authCode) + QStringLiteral("&oauth_token=") + percentEncoded(m_requestToken)
        + QStringLiteral("&oauth_timestamp=") + timestamp() + QStringLiteral("&oauth_nonce=") + nonce()
        + QStringLiteral("&oauth_signature=") + consumerSecret() + QStringLiteral("%26")
        + percentEncoded(percentEncoded(m_requestTokenSecret));
    QNetworkReply* reply
        = m_network->post(formRequest(ProviderEndpoints::yahooOAuth() + QStringLiteral("/oauth/v2/get_token")),
            body.toUtf8());
    connect(reply, &QNetworkReply::finished, this, &YahooContactsApi::onTokenReplyFinished);
}

void YahooContactsApi::onTokenReplyFinished()
{
    auto* reply = qobject_cast<QNetworkReply*>(sender());
    if (!reply) {
        return;
    }
    // The values are secrets: never logged.
    const QUrlQuery query = replyQuery(reply);
    reply->deleteLater();
    // Emitting this runs retrieveContacts directly, as sender and receiver are the same object.
    emit accessToken(queryValue(query, "oauth_token"), queryValue(query, "oauth_token_secret"),
        queryValue(query, "xoauth_yahoo_guid"));
}

void YahooContactsApi::retrieveContacts(QString token, QString tokenSecret, QString guid)
{
    // Time and nonce are taken once and kept, because the signed base string and the address sent
    // must carry the same values.
    const QString time = timestamp();
    const QString once = nonce();
    const QString resource
        = ProviderEndpoints::yahooContacts() + QStringLiteral("/v1/user/") + percentEncoded(guid) + QStringLiteral("/contacts");
    // The parameters in the order OAuth 1.0 sorts them for the base string.
    const QString parameters = QStringLiteral("format=json&oauth_consumer_key=") + consumerKey()
        + QStringLiteral("&oauth_nonce=") + once + QStringLiteral("&oauth_signature_method=HMAC-SHA1&oauth_timestamp=")
        + time + QStringLiteral("&oauth_token=") + percentEncoded(token) + QStringLiteral("&oauth_version=1.0");
    // Only the two "&" between the three parts stay literal. Inside the encoded parameters "="
    // becomes "%3D", "&" becomes "%26" and a "%" already there becomes "%25".
    const QString baseString
        = QStringLiteral("GET&") + percentEncoded(resource) + QLatin1Char('&') + percentEncoded(parameters);
    // The signature is added after signing and is not part of the signed parameters. It needs
    // encoding because Base64 can contain "+", "/" and "=".
    const QString address = resource + QLatin1Char('?') + parameters + QStringLiteral("&oauth_signature=")
        + percentEncoded(signature(baseString, tokenSecret));
    // The address carries the token and the signature: never logged.
    QNetworkReply* reply = m_network->get(QNetworkRequest(QUrl::fromEncoded(address.toLatin1(), QUrl::StrictMode)));
    connect(reply, &QNetworkReply::finished, this, &YahooContactsApi::onContactsReplyFinished);
}

void YahooContactsApi::onContactsReplyFinished()
{
    auto* reply = qobject_cast<QNetworkReply*>(sender());
    if (!reply) {
        return;
    }
    const QByteArray body = reply->readAll();
    l.debug(this) << "reply error string: " << (reply->error() == QNetworkReply::NoError ? QString() : reply->errorString());
    reply->deleteLater();
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(body, &error);
    // An empty body fails to parse as well. The error text goes out through the same signal as the
    // contacts, so receivers get one answer either way.
    if (error.error != QJsonParseError::NoError) {
        emit contactsParsed(ContactsImporter::contactParseError());
        return;
    }
    QString text;
    // A missing or differently typed level turns into an empty object or array, so such an answer
    // gives an empty text and no error.
    const QJsonArray contacts
        = document.object().value(QStringLiteral("contacts")).toObject().value(QStringLiteral("contact")).toArray();
    for (const QJsonValue& contact : contacts) {
        QString email;
        QStringList nameParts;
        const QJsonArray fields = contact.toObject().value(QStringLiteral("fields")).toArray();
        for (const QJsonValue& fieldValue : fields) {
            const QJsonObject field = fieldValue.toObject();
            const QString type = field.value(QStringLiteral("type")).toString();
            if (type == QLatin1String("email")) {
                // Each further email field overwrites the one before, so a contact with several
                // addresses is listed once, with the last.
                email = field.value(QStringLiteral("value")).toString();
            } else if (type == QLatin1String("name")) {
                const QJsonObject name = field.value(QStringLiteral("value")).toObject();
                nameParts = QStringList { name.value(QStringLiteral("familyName")).toString(),
                    name.value(QStringLiteral("givenName")).toString(),
                    name.value(QStringLiteral("middleName")).toString() };
            }
        }
        // A contact without an address gives no line, even if it has a name.
        if (email.isEmpty()) {
            continue;
        }
        // Empty parts are dropped before joining so that no double spaces appear: family name "A",
        // no given name and middle name "B" give "A B".
        nameParts.removeAll(QString());
        if (!nameParts.isEmpty()) {
            text += QStringLiteral("Full name: ") + nameParts.join(QLatin1Char(' ')) + QStringLiteral(", ");
        }
        text += QStringLiteral("email: ") + email + QStringLiteral("\r\n");
    }
    emit contactsParsed(text);
}
