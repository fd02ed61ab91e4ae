#pragma once

#include <QNetworkAccessManager>
#include <QNetworkReply>

// Serves one local file to a web page, decrypted when it is a stored
// encrypted file and as it is otherwise.
class NetworkReply : public QNetworkReply
{
    Q_OBJECT

public:
    explicit NetworkReply(QObject* parent = nullptr);
    ~NetworkReply() override;

    void setRequestInfo(QNetworkAccessManager::Operation operation, const QNetworkRequest& request);
    void closeFile();

    bool isSequential() const override { return true; }
    qint64 bytesAvailable() const override;
    void abort() override;

protected:
    qint64 readData(char* data, qint64 maxSize) override;

private:
    QIODevice* m_device = nullptr;
};
