#pragma once

#include <QObject>
#include <QPointer>
#include <QTimer>

class QNetworkAccessManager;
class QNetworkReply;

// The external-address lookup of NetworkTool without a nested event loop: the answer comes
// through finished() from the event loop, after at most the lookup's time-out.
class ExternalIpLookup : public QObject
{
    Q_OBJECT

public:
    explicit ExternalIpLookup(QObject* parent = nullptr);
    ~ExternalIpLookup() override;

    // Starts a lookup; one still running is dropped without an answer.
    void start();
    // Drops the running lookup; no finished() follows.
    void abort();
    bool isRunning() const { return m_timer.isActive(); }

signals:
    // The address (empty when none is known), with the same fallback as NetworkTool's lookup.
    void finished(const QString& address);

private:
    void onReplyFinished();
    void finish(const QByteArray& body);

    QNetworkAccessManager* m_manager;
    QPointer<QNetworkReply> m_reply;
    QTimer m_timer;
};
