#pragma once

#include <QObject>
#include <QString>

class QNetworkAccessManager;

// The contacts of a Yahoo account: three-legged OAuth 1.0a (out-of-band verifier, PLAINTEXT
// token steps), then one contacts request signed with HMAC-SHA1, reported as one contacts text.
class YahooContactsApi : public QObject
{
    Q_OBJECT

public:
    explicit YahooContactsApi(QObject* parent = nullptr);

    // Asks for a request token, then emits authUrl with the authorisation page's address.
    void requestAuthUrl();

    // The signature of the contacts request: Base64 of HMAC-SHA1 over the base string.
    static QString signature(const QString& baseString, const QString& tokenSecret);

signals:
    void authUrl(QString url);
    void accessToken(QString oauthToken, QString oauthTokenSecret, QString xoauthYahooGuid);
    void contactsParsed(QString data);

public slots:
    void processAuthCode(QString authCode);
    void onAccessTokenReplyFinished();
    void onTokenReplyFinished();
    void onContactsReplyFinished();
    void retrieveContacts(QString token, QString tokenSecret, QString guid);

private:
    static QString timestamp();
    static QString nonce();

    QNetworkAccessManager* m_network;
    QString m_requestToken;
    QString m_requestTokenSecret;
    QString m_lastVerifier;
};
