#pragma once

#include <QNetworkAccessManager>

// The network access of every web view that shows or edits a message: local
// references to stored files are served decrypted, other local files are
// refused, and while the message's remote content is blocked nothing but
// local content is loaded.
class NetworkAccessManager : public QNetworkAccessManager
{
    Q_OBJECT

public:
    explicit NetworkAccessManager(QObject* parent = nullptr);

    void setBlockState(bool block);
    bool blockState() const { return m_blockState; }

    // Whether a page may read this local file: only stored files and the
    // application's own temporary copies.
    static bool isServedLocalFile(const QString& path);

signals:
    void contentBlocked();

protected:
    QNetworkReply* createRequest(Operation operation, const QNetworkRequest& request, QIODevice* outgoingData) override;

private:
    QNetworkReply* refusedReply();

    bool m_blockState = false;
};
