#pragma once

#include <QByteArray>
#include <QNetworkReply>
#include <QObject>
#include <QPointer>

class QNetworkAccessManager;

// An HTTP GET that waits for its answer in a nested event loop: every other event of the
// calling thread is delivered meanwhile, so callers must expect re-entrant signals.
class BlockingHTTPTool : public QObject
{
    Q_OBJECT

public:
    explicit BlockingHTTPTool(QObject* parent = nullptr);

    // The body of the answer; empty on an error, an HTTP error status or after timeoutMs.
    QByteArray get(const QString& url, int timeoutMs);
    static QByteArray sget(const QString& url, int timeoutMs);

signals:
    void done();

private slots:
    void processData(QNetworkReply* reply);
    void slotError(QNetworkReply::NetworkError code);

private:
    QByteArray m_data;
    QPointer<QNetworkAccessManager> m_manager;
    QPointer<QNetworkReply> m_reply;
};
