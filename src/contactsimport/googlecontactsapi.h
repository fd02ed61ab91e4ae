#pragma once

#include <QByteArray>
#include <QObject>
#include <QString>

class QNetworkAccessManager;

// The contacts of a Google account: OAuth 2.0 for installed applications (out-of-band code),
// then the contacts feed page by page, reported as one contacts text.
class GoogleContactsApi : public QObject
{
    Q_OBJECT

public:
    explicit GoogleContactsApi(QObject* parent = nullptr);

    // Emits authUrl with the consent page's address.
    void requestAuthUrl(const QString& loginHint);

    static constexpr int kMaxResultPerPage = 500;

signals:
    void authUrl(QString url);
    void accessToken(QByteArray token);
    // The contacts text, or the parse error text.
    void contactsParsed(QString data);

public slots:
    void processAuthCode(QString authCode);
    void onAccessTokenReplyFinished();
    void onContactsReplyFinished();
    void accessTokenReceived(QByteArray token);

private:
    void retrieveContacts();
    void parseContactsData(const QByteArray& data);

    QNetworkAccessManager* m_network;
    QByteArray m_accessToken;
    int m_startIndex = 1;
    QString m_contacts;
};
